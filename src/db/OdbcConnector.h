#pragma once

#include "db/LimsConnector.h"

// The production connector: the ODBC driver manager (unixODBC on Linux), one connection per
// statement, the driver manager's connection pooling keeping that cheap.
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

    // Whether the driver manager was asked for pooling before the environment was made.
    static bool poolingEnabled();

    static constexpr qint32 kGenericProviderError = qint32(0x80004005u);

private:
    struct Environment;
    Environment* m_env;
};
