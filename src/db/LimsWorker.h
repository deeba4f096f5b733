#pragma once

#include "db/LimsConnector.h"
#include "db/Waiting.h"

#include <memory>

// The LIMS thread: runs statements one at a time, in the order they were sent, so that a LIMS
// that does not answer holds this thread and never the interface. A connector handed to it is
// used on this thread only (its kept-open connection lives here), but for cancel().
class LimsWorker {
public:
    // One statement sent to the LIMS thread. Its outcome may be read once it is finished.
    class Job : public Awaitable {
    public:
        const StatementOutcome& outcome() const { return m_outcome; }

    private:
        friend class LimsWorker;
        std::shared_ptr<LimsConnector> m_connector;
        ConnectionRequest m_request;
        QString m_sql;
        StatementOutcome m_outcome;
    };

    LimsWorker();
    // Takes back what has not started, and waits a moment for the statement under way; one that
    // hangs is left to finish on its own (the thread then ends by itself).
    ~LimsWorker();
    LimsWorker(const LimsWorker&) = delete;
    LimsWorker& operator=(const LimsWorker&) = delete;

    std::shared_ptr<Job> submit(std::shared_ptr<LimsConnector> connector,
                                const ConnectionRequest& request, const QString& sql);
    // For a job that is no longer waited for: NotSent when it had not started (it is taken back
    // and never runs), Unknown when it had (its connector is asked to cancel it, and its outcome
    // is dropped when it comes), Answered when it had already finished.
    StatementRun abandon(const std::shared_ptr<Job>& job);
    // A statement that was given up on is still running: whatever is sent now waits behind it.
    bool holdsAbandoned() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
