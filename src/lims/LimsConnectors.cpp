#include "lims/LimsConnectors.h"

#include "db/OdbcConnector.h"
#include "lims/EmbeddedLims.h"
#include "settings/InstallConfig.h"

bool isEmbeddedConnection(const QString& connectionString, QString* path) {
    const QString prefix = QString::fromLatin1(kEmbeddedLimsPrefix);
    if (!connectionString.startsWith(prefix, Qt::CaseInsensitive))
        return false;
    if (path)
        *path = connectionString.mid(prefix.size()).trimmed();
    return true;
}

std::shared_ptr<EmbeddedLims> EmbeddedConnector::store(const QString& connectionString) {
    QString path;
    if (!isEmbeddedConnection(connectionString, &path))
        path = connectionString;
    std::shared_ptr<EmbeddedLims>& lims = m_stores[path];
    if (!lims)
        lims = std::make_shared<EmbeddedLims>(path);
    return lims;
}

StatementOutcome EmbeddedConnector::execute(const ConnectionRequest& connection,
                                            const QString& sql) {
    QString path;
    if (!isEmbeddedConnection(connection.connectionString, &path) || path.isEmpty()) {
        StatementOutcome outcome;
        outcome.errors.append(DbError{OdbcConnector::kGenericProviderError,
                                      QStringLiteral("The embedded LIMS connection names no "
                                                     "database file.")});
        return outcome;
    }
    return store(connection.connectionString)->execute(sql, connection.commandTimeoutSeconds);
}

RoutingConnector::RoutingConnector() : m_embedded(std::make_shared<EmbeddedConnector>()) {}
RoutingConnector::~RoutingConnector() = default;

StatementOutcome RoutingConnector::execute(const ConnectionRequest& connection,
                                           const QString& sql) {
    if (isEmbeddedConnection(connection.connectionString))
        return m_embedded->execute(connection, sql);
    OdbcConnector* odbc = nullptr;
    {
        std::lock_guard lock(m_odbcMutex);
        if (!m_odbc)
            m_odbc = std::make_unique<OdbcConnector>();
        odbc = m_odbc.get();
    }
    return odbc->execute(connection, sql);
}

void RoutingConnector::cancel() {
    std::lock_guard lock(m_odbcMutex);
    if (m_odbc)
        m_odbc->cancel();
}

std::shared_ptr<LimsConnector> makeLimsConnector() {
    return std::make_shared<RoutingConnector>();
}
