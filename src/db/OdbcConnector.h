#pragma once

#include "db/LimsConnector.h"

#include <chrono>

// The production connector: the ODBC driver manager (unixODBC on Linux). It keeps its
// connection open between statements (one login, not one per statement) and opens a new one when
// the connection string changes or the link broke.
//
// A broken link. A read (isReadOnlyStatement) is sent once more on a new connection, whether the
// link broke before its answer or while it arrived. Any other statement is never sent twice: once
// it has left the bench, a broken link or a time-out makes its outcome StatementRun::Unknown and
// its error text says that it may have run. A write on a kept-open connection that has carried
// nothing for probeAfterIdle() is first preceded by a probe (kProbeStatement, which changes
// nothing): the links that die are the idle ones (a server restart, a firewall that forgets quiet
// links), and a probe that finds the link dead proves the write never left, so it goes out on a
// new connection. Statements of one flow follow one another within moments and are not probed.
//
// Error list: every diagnostic record of the failed call, in order. Informational records
// (SQLSTATE class 01) carry number 0; a query time-out (HYT00) carries kQueryTimeoutError;
// other records carry the driver's native error, or kGenericProviderError when it gives 0. A
// login that times out is no query time-out: it carries kGenericProviderError, so that a LIMS
// that does not answer is not waited on again for every retry.
//
// Threads: execute() runs on one thread at a time (the LIMS thread); cancel() may come from any.
class OdbcConnector : public LimsConnector {
public:
    OdbcConnector();
    ~OdbcConnector() override;
    OdbcConnector(const OdbcConnector&) = delete;
    OdbcConnector& operator=(const OdbcConnector&) = delete;

    StatementOutcome execute(const ConnectionRequest& connection, const QString& sql) override;
    // SQLCancel on the statement running now (the driver sends the server an attention).
    void cancel() override;

    // What is in effect: whether a connection is open now, and how many logins it took so far.
    bool isConnected() const;
    int connectionsOpened() const;
    void disconnect();

    // How long a kept-open connection may stand idle before a write on it is preceded by a probe;
    // zero probes before every write on a kept-open connection.
    std::chrono::milliseconds probeAfterIdle() const;
    void setProbeAfterIdle(std::chrono::milliseconds idle);

    static constexpr qint32 kGenericProviderError = qint32(0x80004005u);
    static constexpr std::chrono::milliseconds kProbeAfterIdle{5000};
    // A live server answers the probe at once: one that takes longer is taken as not answering
    // (the command time-out, when shorter, bounds it instead).
    static constexpr int kProbeTimeoutSeconds = 5;
    static constexpr const char* kProbeStatement = "select 1 as ALIVE";

private:
    enum class RunResult { Done, BrokenBeforeAnswer, BrokenDuringAnswer };
    enum class Probe { Alive, Dead, Failed };
    bool open(const ConnectionRequest& request, StatementOutcome& outcome);
    Probe probe(const ConnectionRequest& request, StatementOutcome& outcome);
    RunResult run(const ConnectionRequest& request, const QString& sql, StatementOutcome& outcome);

    struct Environment;
    Environment* m_env;
};
