#pragma once

#include "db/LimsConnector.h"

// The production connector: the ODBC driver manager (unixODBC on Linux). It keeps its
// connection open between statements (one login, not one per statement) and opens a new one when
// the connection string changes. A connection found broken before any answer arrived is opened
// again once and the statement sent again; one that breaks while the answer arrives is opened
// again for the next statement, and the statement fails: it may have run at the LIMS.
//
// Error list: every diagnostic record of the failed call, in order. Informational records
// (SQLSTATE class 01) carry number 0; a query time-out (HYT00) carries kQueryTimeoutError;
// other records carry the driver's native error, or kGenericProviderError when it gives 0.
class OdbcConnector : public LimsConnector {
public:
    OdbcConnector();
    ~OdbcConnector() override;
    OdbcConnector(const OdbcConnector&) = delete;
    OdbcConnector& operator=(const OdbcConnector&) = delete;

    StatementOutcome execute(const ConnectionRequest& connection, const QString& sql) override;

    // What is in effect: whether a connection is open now, and how many logins it took so far.
    bool isConnected() const;
    int connectionsOpened() const;
    void disconnect();

    static constexpr qint32 kGenericProviderError = qint32(0x80004005u);

private:
    enum class RunResult { Done, BrokenBeforeAnswer, BrokenDuringAnswer };
    bool open(const ConnectionRequest& request, StatementOutcome& outcome);
    RunResult run(const ConnectionRequest& request, const QString& sql, StatementOutcome& outcome);

    struct Environment;
    Environment* m_env;
};
