#include "bath/LogWriter.h"

#include "db/LogFile.h"
#include "db/SafeFiles.h"

#include <QFile>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#ifdef Q_OS_UNIX
#include <csignal>
#include <pthread.h>
#include <sys/stat.h>
#endif

namespace {

struct Line {
    QString path;
    QByteArray bytes;
    std::shared_ptr<FileWriter> files;
};

// One thing for the writer thread: a line, a disk job, or a mark that finishes once everything
// before it is done.
struct Item {
    Line line;
    std::function<void()> job;
    std::shared_ptr<Awaitable> mark;
};

struct OpenFile {
    QString path;
    std::shared_ptr<FileWriter> files;
    std::unique_ptr<QIODevice> device;
};

// False when the path no longer names the open file (moved, deleted or replaced meanwhile):
// the next line then goes to the file at the path, as when every line opened it anew.
bool stillThere(QIODevice& device, const QString& path) {
    auto* file = qobject_cast<QFileDevice*>(&device);
    return file ? pathNamesOpenFile(*file, path) : QFile::exists(path);
}

} // namespace

struct LogWriter::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Item> queue;
    bool writing = false;
    bool stopping = false;
    // The owner is gone: nothing is posted to it any more.
    bool ownerGone = false;
    int unreported = 0;
    // A wait was given up on; cleared when the writer is idle again.
    bool hung = false;
    bool hangReported = false;
    QObject* receiver = nullptr;
    LogWriter* owner = nullptr;
    std::thread thread;
    // Only the writer thread touches the open files.
    std::vector<std::unique_ptr<OpenFile>> files;

    bool isIdle() const { return !writing && queue.empty(); }
    void run();
    bool writeLine(const Line& line);
};

LogWriter::LogWriter(std::function<void()> failed, std::chrono::milliseconds endBound)
    : m_failed(std::move(failed)), m_endBound(endBound), m_receiver(std::make_unique<QObject>()),
      m_shared(std::make_shared<Shared>()) {
    m_shared->receiver = m_receiver.get();
    m_shared->owner = this;
}

LogWriter::~LogWriter() {
    std::unique_lock lock(m_shared->mutex);
    m_shared->stopping = true;
    m_shared->wake.notify_all();
    const bool drained =
        m_shared->idle.wait_for(lock, m_endBound, [this] { return m_shared->isIdle(); });
    m_shared->ownerGone = true;
    if (!m_shared->thread.joinable())
        return;
    if (drained) {
        lock.unlock();
        m_shared->thread.join();
    } else {
        // The disk hangs: the thread keeps the shared state and writes the rest when it can.
        m_shared->thread.detach();
    }
}

void LogWriter::append(const QString& path, const QByteArray& bytes,
                       std::shared_ptr<FileWriter> files) {
    if (!files)
        files = std::make_shared<DiskFileWriter>();
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->queue.push_back(Item{Line{path, bytes, std::move(files)}, nullptr, nullptr});
        if (!m_shared->thread.joinable())
            m_shared->thread = std::thread([shared = m_shared] { shared->run(); });
    }
    m_shared->wake.notify_one();
}

void LogWriter::perform(std::function<void()> job) {
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->queue.push_back(Item{Line{}, std::move(job), nullptr});
        if (!m_shared->thread.joinable())
            m_shared->thread = std::thread([shared = m_shared] { shared->run(); });
    }
    m_shared->wake.notify_one();
}

std::shared_ptr<Awaitable> LogWriter::written() {
    auto mark = std::make_shared<Awaitable>();
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->isIdle()) {
            m_shared->queue.push_back(Item{Line{}, nullptr, mark});
            if (!m_shared->thread.joinable())
                m_shared->thread = std::thread([shared = m_shared] { shared->run(); });
        } else {
            mark->finish();
        }
    }
    m_shared->wake.notify_one();
    return mark;
}

void LogWriter::gaveUp(bool report) {
    bool tell = false;
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->isIdle())
            return;
        m_shared->hung = true;
        tell = report && !m_shared->hangReported;
        m_shared->hangReported = m_shared->hangReported || report;
    }
    if (tell && m_failed)
        m_failed();
}

bool LogWriter::hangs() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->hung && !m_shared->isIdle();
}

void LogWriter::start() {
    std::lock_guard lock(m_shared->mutex);
    if (!m_shared->thread.joinable())
        m_shared->thread = std::thread([shared = m_shared] { shared->run(); });
}

bool LogWriter::busy() const {
    std::lock_guard lock(m_shared->mutex);
    return !m_shared->isIdle();
}

void LogWriter::reportFailures() {
    int failures = 0;
    {
        std::lock_guard lock(m_shared->mutex);
        failures = m_shared->unreported;
        m_shared->unreported = 0;
    }
    for (int i = 0; i < failures; ++i)
        if (m_failed)
            m_failed();
}

void LogWriter::Shared::run() {
#ifdef Q_OS_UNIX
    // A log whose reader went away (a FIFO, a pipe) fails its write with EPIPE instead of
    // ending the program with SIGPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
#endif
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !queue.empty(); });
        if (queue.empty()) // stopping, and everything is written
            break;
        const Item item = std::move(queue.front());
        queue.pop_front();
        writing = true;
        lock.unlock();
        bool written = true;
        if (item.job)
            item.job();
        else if (!item.mark)
            written = writeLine(item.line);
        lock.lock();
        writing = false;
        if (!written && !ownerGone) {
            ++unreported;
            LogWriter* const writer = owner;
            QMetaObject::invokeMethod(
                receiver, [writer] { writer->reportFailures(); }, Qt::QueuedConnection);
        }
        if (queue.empty()) {
            hung = false;
            hangReported = false;
            idle.notify_all();
        }
        if (item.mark) {
            // Finished once the writer's state says so: whoever waited for it and asks whether
            // the writer is busy is told the truth.
            lock.unlock();
            item.mark->finish();
            lock.lock();
        }
    }
    files.clear();
}

bool LogWriter::Shared::writeLine(const Line& line) {
    auto it = std::find_if(files.begin(), files.end(), [&](const auto& f) {
        return f->path == line.path && f->files == line.files;
    });
    if (it != files.end() && !stillThere(*(*it)->device, line.path)) {
        files.erase(it);
        it = files.end();
    }
    if (it == files.end()) {
        auto opened = std::make_unique<OpenFile>();
        opened->path = line.path;
        opened->files = line.files;
        opened->device = Open_Log_File(*line.files, line.path, QString());
        if (!opened->device)
            return false;
        files.push_back(std::move(opened));
        it = std::prev(files.end());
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
        files.erase(it);
        return false;
    }
    return true;
}
