#include "ServerLogin.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStringList>
#include <QTextStream>
#include <cstdio>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace serverlogin {

namespace {

const QString kScheme = QStringLiteral("pbkdf2-sha256");
constexpr int kMaxIterations = 10'000'000;

// PBKDF2 with HMAC-SHA256, one 32-byte block.
QByteArray pbkdf2(const QByteArray& password, const QByteArray& salt, int iterations) {
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    mac.addData(salt);
    mac.addData(QByteArray("\x00\x00\x00\x01", 4));
    QByteArray u = mac.result();
    QByteArray t = u;
    for (int i = 1; i < iterations; ++i) {
        mac.reset();
        mac.addData(u);
        u = mac.result();
        for (qsizetype j = 0; j < t.size(); ++j)
            t[j] = char(t[j] ^ u[j]);
    }
    return t;
}

struct Parsed {
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

bool parse(const QString& stored, Parsed& out) {
    const QStringList parts = stored.trimmed().split(QLatin1Char(':'));
    if (parts.size() != 4 || parts[0] != kScheme)
        return false;
    bool ok = false;
    out.iterations = parts[1].toInt(&ok);
    out.salt = QByteArray::fromHex(parts[2].toLatin1());
    out.hash = QByteArray::fromHex(parts[3].toLatin1());
    return ok && out.iterations > 0 && out.iterations <= kMaxIterations && out.salt.size() >= 8 &&
           out.hash.size() == 32;
}

// Compared in full, whatever differs first.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff = char(diff | (a[i] ^ b[i]));
    return diff == 0;
}

QByteArray randomBytes(int count) {
    QByteArray bytes(count, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), count / 4);
    return bytes;
}

} // namespace

QString hashPassword(const QString& password, int iterations) {
    const QByteArray salt = randomBytes(16);
    const QByteArray hash = pbkdf2(password.toUtf8(), salt, iterations);
    return QStringLiteral("%1:%2:%3:%4")
        .arg(kScheme)
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(hash.toHex()));
}

bool isWellFormed(const QString& storedHash) {
    Parsed p;
    return parse(storedHash, p);
}

bool verifyPassword(const QString& password, const QString& storedHash) {
    Parsed p;
    if (!parse(storedHash, p))
        return false;
    return sameBytes(pbkdf2(password.toUtf8(), p.salt, p.iterations), p.hash);
}

LoginChecker::LoginChecker(QString storedHash, Limits limits)
    : m_storedHash(std::move(storedHash)), m_limits(limits), m_key(randomBytes(32)) {}

QByteArray LoginChecker::digest(const QString& password) const {
    return QMessageAuthenticationCode::hash(password.toUtf8(), m_key, QCryptographicHash::Sha256);
}

qint64 LoginChecker::now() const {
    if (m_msNow)
        return m_msNow();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

bool LoginChecker::remembered(const QByteArray& digest) const {
    return !m_verified.isEmpty() && sameBytes(digest, m_verified);
}

bool LoginChecker::throttled(const QString& address, qint64 now) {
    const auto it = m_failures.constFind(address);
    return it != m_failures.constEnd() && now - it->since < m_limits.failureWindowMs &&
           it->count >= m_limits.failureLimit;
}

void LoginChecker::failed(const QString& address, qint64 now) {
    // The table stays small: a flood from many addresses drops the ones whose window has passed.
    if (m_failures.size() >= 4096) {
        for (auto it = m_failures.begin(); it != m_failures.end();)
            it = now - it->since >= m_limits.failureWindowMs ? m_failures.erase(it) : ++it;
        if (m_failures.size() >= 4096)
            m_failures.clear();
    }
    Failures& f = m_failures[address];
    if (now - f.since >= m_limits.failureWindowMs || f.count == 0)
        f = Failures{0, now};
    ++f.count;
}

void LoginChecker::recordFailure(const QString& address) {
    std::lock_guard<std::mutex> lock(m_mutex);
    failed(address, now());
}

LoginChecker::Verdict LoginChecker::check(const QString& address, const QString& password,
                                          Clock::time_point deadline) {
    const QByteArray candidate = digest(password);
    std::unique_lock<std::mutex> lock(m_mutex);
    // Asked again after the wait: a check that ran meanwhile may have settled the answer.
    auto settled = [&]() -> std::optional<Verdict> {
        if (remembered(candidate))
            return Verdict::Accepted;
        if (throttled(address, now()))
            return Verdict::Throttled;
        return std::nullopt;
    };
    if (const std::optional<Verdict> v = settled())
        return *v;
    const int turns = qMax(1, m_limits.concurrentChecks);
    if (!m_turn.wait_until(lock, deadline, [&] { return m_running < turns; }))
        return Verdict::TimedOut;
    if (const std::optional<Verdict> v = settled())
        return *v;
    ++m_running;
    ++m_checks;
    lock.unlock();
    const bool ok = m_verify(password, m_storedHash);
    lock.lock();
    --m_running;
    if (ok) {
        m_verified = candidate;
        m_failures.remove(address);
    } else {
        failed(address, now());
    }
    lock.unlock();
    // Every waiter looks again: a remembered password or a throttled address needs no turn.
    m_turn.notify_all();
    return ok ? Verdict::Accepted : Verdict::Refused;
}

int LoginChecker::stretchedChecks() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_checks;
}

QString readPasswordLine() {
    termios saved{};
    const bool tty = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        std::fprintf(stderr, "Password: ");
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    QTextStream in(stdin);
    const QString line = in.readLine();
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
    }
    return line;
}

} // namespace serverlogin
