#include "bath/LogWriter.h"

#include "db/LogFile.h"

#include <QFile>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

struct LogWriter::OpenFile {
    QString path;
    std::shared_ptr<FileWriter> files;
    std::unique_ptr<QIODevice> device;
};

namespace {

// False when the path no longer names the open file (moved, deleted or replaced meanwhile):
// the next line then goes to the file at the path, as when every line opened it anew.
bool stillThere(QIODevice& device, const QString& path) {
#ifdef Q_OS_UNIX
    auto* file = qobject_cast<QFileDevice*>(&device);
    if (!file)
        return QFile::exists(path);
    struct stat open {};
    struct stat named {};
    if (::fstat(file->handle(), &open) != 0 ||
        ::stat(QFile::encodeName(path).constData(), &named) != 0)
        return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
#else
    Q_UNUSED(device);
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

void LogWriter::append(const QString& path, const QByteArray& bytes,
                       std::shared_ptr<FileWriter> files) {
    if (!files)
        files = std::make_shared<DiskFileWriter>();
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(Line{path, bytes, std::move(files)});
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
    auto it = std::find_if(m_files.begin(), m_files.end(), [&](const auto& f) {
        return f->path == line.path && f->files == line.files;
    });
    if (it != m_files.end() && !stillThere(*(*it)->device, line.path)) {
        m_files.erase(it);
        it = m_files.end();
    }
    if (it == m_files.end()) {
        auto opened = std::make_unique<OpenFile>();
        opened->path = line.path;
        opened->files = line.files;
        opened->device = Open_Log_File(*line.files, line.path, QString());
        if (!opened->device)
            return false;
        m_files.push_back(std::move(opened));
        it = std::prev(m_files.end());
    }
    QIODevice& device = *(*it)->device;
    // A line that cannot be written whole is taken back out, so that the next line does not
    // run on from a fragment and earlier lines stay as they were.
    const qint64 sizeBefore = device.size();
    const bool written = device.write(line.bytes) == line.bytes.size() && line.files->sync(device);
    if (!written) {
        // Closed first: the device's own buffer may still hold the bytes that did not fit.
        device.close();
        line.files->resize(line.path, sizeBefore);
        m_files.erase(it);
        return false;
    }
    return true;
}
