#pragma once

#include "db/LimsConnector.h"

#include <QStringList>
#include <condition_variable>
#include <mutex>
#include <thread>

// A LIMS that holds every statement at a gate until the test opens it, as a LIMS that stopped
// answering does; cancel() lets the statement under way go at once with an error. Thread-safe:
// statements run on the LIMS thread, the test opens the gate from its own.
class GatedConnector : public LimsConnector {
public:
    StatementOutcome execute(const ConnectionRequest&, const QString& sql) override {
        std::unique_lock lock(m_mutex);
        m_statements.append(sql);
        m_threads.push_back(std::this_thread::get_id());
        ++m_arrived;
        m_changed.notify_all();
        const int ticket = m_arrived;
        m_changed.wait(lock, [&] { return m_open || m_cancelledTicket == ticket; });
        StatementOutcome outcome;
        if (m_cancelledTicket == ticket) {
            outcome.errors.append(DbError{-2147467259, QStringLiteral("Operation canceled")});
            return outcome;
        }
        outcome.rows = ResultSet({QStringLiteral("A")}, {{QVariant(ticket)}});
        return outcome;
    }
    void cancel() override {
        std::lock_guard lock(m_mutex);
        ++m_cancels;
        if (m_cancelsEndStatements)
            m_cancelledTicket = m_arrived;
        m_changed.notify_all();
    }

    void open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // Whether a cancel lets the statement under way go (a driver that can cancel) or not.
    void setCancelEndsStatements(bool ends) {
        std::lock_guard lock(m_mutex);
        m_cancelsEndStatements = ends;
    }
    // Blocks until n statements have reached the gate.
    bool waitForArrivals(int n, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_arrived >= n; });
    }
    QStringList statements() const {
        std::lock_guard lock(m_mutex);
        return m_statements;
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }
    int cancels() const {
        std::lock_guard lock(m_mutex);
        return m_cancels;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    bool m_cancelsEndStatements = true;
    int m_arrived = 0;
    int m_cancelledTicket = 0;
    int m_cancels = 0;
    QStringList m_statements;
    std::vector<std::thread::id> m_threads;
};
