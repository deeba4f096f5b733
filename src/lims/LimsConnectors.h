#pragma once

#include "db/LimsConnector.h"

#include <QHash>
#include <memory>
#include <mutex>

class EmbeddedLims;
class OdbcConnector;

// Runs statements against embedded LIMS files, keeping each file open between statements as a
// driver's pool would.
class EmbeddedConnector : public LimsConnector {
public:
    StatementOutcome execute(const ConnectionRequest& connection, const QString& sql) override;
    // The store behind a connection string (opened on first use), for tools and tests.
    std::shared_ptr<EmbeddedLims> store(const QString& connectionString);

private:
    QHash<QString, std::shared_ptr<EmbeddedLims>> m_stores;
};

// Sends a statement to the embedded LIMS when the connection string names it
// (kEmbeddedLimsPrefix), otherwise through ODBC.
class RoutingConnector : public LimsConnector {
public:
    RoutingConnector();
    ~RoutingConnector() override;
    StatementOutcome execute(const ConnectionRequest& connection, const QString& sql) override;
    // Cancels an ODBC statement; the embedded LIMS keeps to its own statement time-out.
    void cancel() override;
    EmbeddedConnector& embedded() { return *m_embedded; }

private:
    std::shared_ptr<EmbeddedConnector> m_embedded;
    std::mutex m_odbcMutex;                // guards the pointer: cancel() comes from another thread
    std::unique_ptr<OdbcConnector> m_odbc; // made on first use
};

// True when the connection string selects the embedded LIMS; path receives its file.
bool isEmbeddedConnection(const QString& connectionString, QString* path = nullptr);

// The connector the program and the admin tool use.
std::shared_ptr<LimsConnector> makeLimsConnector();
