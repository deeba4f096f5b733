#include "db/LimsWorker.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {
// How long going away waits for the statement under way before leaving it to end on its own.
constexpr std::chrono::milliseconds kEndBound{2000};
} // namespace

struct LimsWorker::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::shared_ptr<Job>> queue;
    std::shared_ptr<Job> running;
    bool runningAbandoned = false;
    bool stopping = false;
    std::thread thread;

    void run();
};

void LimsWorker::Shared::run() {
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !queue.empty(); });
        if (queue.empty())
            break;
        std::shared_ptr<Job> job = std::move(queue.front());
        queue.pop_front();
        running = job;
        runningAbandoned = false;
        lock.unlock();
        job->m_outcome = job->m_connector->execute(job->m_request, job->m_sql);
        lock.lock();
        running.reset();
        runningAbandoned = false;
        // The connector goes on this thread when this was its last statement.
        std::shared_ptr<LimsConnector> connector = std::move(job->m_connector);
        lock.unlock();
        connector.reset();
        job->finish();
        lock.lock();
        if (queue.empty())
            idle.notify_all();
    }
    idle.notify_all();
}

LimsWorker::LimsWorker() : m_shared(std::make_shared<Shared>()) {}

LimsWorker::~LimsWorker() {
    std::unique_lock lock(m_shared->mutex);
    m_shared->stopping = true;
    m_shared->queue.clear();
    if (m_shared->running && m_shared->running->m_connector)
        m_shared->running->m_connector->cancel();
    m_shared->wake.notify_all();
    if (!m_shared->thread.joinable())
        return;
    const bool ended =
        m_shared->idle.wait_for(lock, kEndBound, [this] { return !m_shared->running; });
    lock.unlock();
    if (ended)
        m_shared->thread.join();
    else
        m_shared->thread.detach();
}

std::shared_ptr<LimsWorker::Job> LimsWorker::submit(std::shared_ptr<LimsConnector> connector,
                                                    const ConnectionRequest& request,
                                                    const QString& sql) {
    auto job = std::make_shared<Job>();
    job->m_connector = std::move(connector);
    job->m_request = request;
    job->m_sql = sql;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->queue.push_back(job);
        if (!m_shared->thread.joinable())
            m_shared->thread = std::thread([shared = m_shared] { shared->run(); });
    }
    m_shared->wake.notify_one();
    return job;
}

StatementRun LimsWorker::abandon(const std::shared_ptr<Job>& job) {
    std::lock_guard lock(m_shared->mutex);
    auto queued = std::find(m_shared->queue.begin(), m_shared->queue.end(), job);
    if (queued != m_shared->queue.end()) {
        m_shared->queue.erase(queued);
        return StatementRun::NotSent;
    }
    if (m_shared->running != job)
        return StatementRun::Answered;
    m_shared->runningAbandoned = true;
    // Under the lock, so that the cancel reaches this statement and never the next one.
    if (job->m_connector)
        job->m_connector->cancel();
    return StatementRun::Unknown;
}

bool LimsWorker::holdsAbandoned() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->running && m_shared->runningAbandoned;
}
