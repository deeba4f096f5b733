#include "ServerFaults.h"

#include "settings/InstallConfig.h"

#include <QFile>
#include <sys/stat.h>
#include <time.h>

namespace {

// Longer than any file system's time stamp granularity.
constexpr qint64 kSettleNs = 2'000'000'000;

qint64 nanoseconds(const timespec& t) {
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

} // namespace

ServerFaults ServerFaults::fromText(const QString& text, const ServerFaults& base) {
    const InstallConfig config = InstallConfig::fromText(text);
    ServerFaults faults = base;
    bool ok = false;
    if (config.contains(QStringLiteral("delay_ms"))) {
        const int v = config.value(QStringLiteral("delay_ms")).toInt(&ok);
        faults.delayMs = ok ? qMax(0, v) : 0;
    }
    if (config.contains(QStringLiteral("drop_after_rows"))) {
        const int v = config.value(QStringLiteral("drop_after_rows")).toInt(&ok);
        faults.dropAfterRows = ok ? v : -1;
    }
    if (config.contains(QStringLiteral("refuse_logins")))
        faults.refuseLogins = config.value(QStringLiteral("refuse_logins")) == QLatin1String("1");
    if (config.contains(QStringLiteral("errors"))) {
        faults.errors.clear();
        const QStringList entries =
            config.value(QStringLiteral("errors")).split(QLatin1Char('|'), Qt::SkipEmptyParts);
        for (const QString& entry : entries) {
            const qsizetype colon = entry.indexOf(QLatin1Char(':'));
            const qint32 number = entry.left(colon).trimmed().toInt(&ok);
            if (colon > 0 && ok)
                faults.errors.append(DbError{number, entry.mid(colon + 1).trimmed()});
        }
    }
    return faults;
}

FaultControl::FaultControl(QString controlFile, ServerFaults base)
    : m_path(std::move(controlFile)), m_base(std::move(base)), m_faults(m_base) {}

FaultControl::Stamp FaultControl::stampOf(const QString& path) {
    Stamp stamp;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modifiedNs = nanoseconds(st.st_mtim);
    return stamp;
}

ServerFaults FaultControl::current() {
    if (m_path.isEmpty())
        return m_base;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The time and the stamp are taken before the read: a change during the read shows at the
    // next call.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const Stamp stamp = stampOf(m_path);
    if (m_known && m_settled && stamp == m_stamp)
        return m_faults;
    m_faults = m_base;
    if (stamp.exists) {
        QFile file(m_path);
        if (file.open(QIODevice::ReadOnly | QIODevice::Text))
            m_faults = ServerFaults::fromText(QString::fromUtf8(file.readAll()), m_base);
        ++m_reads;
    }
    m_known = true;
    m_stamp = stamp;
    m_settled = !stamp.exists || nanoseconds(now) - stamp.modifiedNs > kSettleNs;
    return m_faults;
}

int FaultControl::reads() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reads;
}
