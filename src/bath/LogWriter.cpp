#include "bath/LogWriter.h"

#include "db/FileSync.h"
#include "db/LogFile.h"

#include <QFile>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

struct LogWriter::OpenFile {
    QString path;
    QFile file;
};

namespace {

// False when the path no longer names the open file (moved, deleted or replaced meanwhile):
// the next line then goes to the file at the path, as when every line opened it anew.
bool stillThere(QFile& file, const QString& path) {
#ifdef Q_OS_UNIX
    struct stat open {};
    struct stat named {};
    if (::fstat(file.handle(), &open) != 0 ||
        ::stat(QFile::encodeName(path).constData(), &named) != 0)
        return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
#else
    return QFile::exists(path);
#endif
}

} // namespace

LogWriter::LogWriter(std::function<void()> failed)
    : m_failed(std::move(failed)), m_receiver(std::make_unique<QObject>()) {}

LogWriter::~LogWriter() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void LogWriter::append(const QString& path, const QByteArray& bytes) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(Line{path, bytes});
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

bool LogWriter::busy() const {
    std::lock_guard lock(m_mutex);
    return m_writing || !m_queue.empty();
}

void LogWriter::waitForWritten() {
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return !m_writing && m_queue.empty(); });
    }
    reportFailures();
}

void LogWriter::reportFailures() {
    int failures = 0;
    {
        std::lock_guard lock(m_mutex);
        failures = m_unreported;
        m_unreported = 0;
    }
    for (int i = 0; i < failures; ++i)
        if (m_failed)
            m_failed();
}

void LogWriter::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty()) // stopping, and everything is written
            break;
        const Line line = std::move(m_queue.front());
        m_queue.pop_front();
        m_writing = true;
        lock.unlock();
        const bool written = writeLine(line);
        lock.lock();
        m_writing = false;
        if (!written) {
            ++m_unreported;
            QMetaObject::invokeMethod(
                m_receiver.get(), [this] { reportFailures(); }, Qt::QueuedConnection);
        }
        if (m_queue.empty())
            m_idle.notify_all();
    }
    m_files.clear();
}

bool LogWriter::writeLine(const Line& line) {
    auto it = std::find_if(m_files.begin(), m_files.end(),
                           [&](const auto& f) { return f->path == line.path; });
    if (it != m_files.end() && !stillThere((*it)->file, line.path)) {
        m_files.erase(it);
        it = m_files.end();
    }
    if (it == m_files.end()) {
        auto opened = std::make_unique<OpenFile>();
        opened->path = line.path;
        if (!Open_Log_File(opened->file, line.path, QString()))
            return false;
        m_files.push_back(std::move(opened));
        it = std::prev(m_files.end());
    }
    QFile& file = (*it)->file;
    // A line that cannot be written whole is taken back out, so that the next line does not
    // run on from a fragment and earlier lines stay as they were.
    const qint64 sizeBefore = file.size();
    const bool written =
        file.write(line.bytes) == line.bytes.size() && file.flush() && syncToDisk(file);
    if (!written) {
        // Closed first: the file's own buffer still holds the bytes that did not fit.
        file.close();
        QFile::resize(line.path, sizeBefore);
        m_files.erase(it);
        return false;
    }
    return true;
}
