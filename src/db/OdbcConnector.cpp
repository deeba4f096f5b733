#include "db/OdbcConnector.h"

#include "db/DebugLog.h"
#include "db/OdbcAnswer.h"
#include "db/ReadOnlyStatements.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <memory>
#include <mutex>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "SQLWCHAR must be UTF-16");

namespace {

// Owns one ODBC handle.
class Handle {
public:
    Handle() = default;
    Handle(SQLSMALLINT type, SQLHANDLE parent) : m_type(type) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(type, parent, &m_handle)))
            m_handle = SQL_NULL_HANDLE;
    }
    ~Handle() {
        if (m_handle != SQL_NULL_HANDLE)
            SQLFreeHandle(m_type, m_handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    SQLHANDLE get() const { return m_handle; }
    SQLSMALLINT type() const { return m_type; }
    explicit operator bool() const { return m_handle != SQL_NULL_HANDLE; }

private:
    SQLSMALLINT m_type = 0;
    SQLHANDLE m_handle = SQL_NULL_HANDLE;
};

// An open connection; disconnects when it goes.
class Connection {
public:
    explicit Connection(SQLHENV env) : m_dbc(SQL_HANDLE_DBC, env) {}
    ~Connection() {
        if (m_connected)
            SQLDisconnect(m_dbc.get());
    }
    Handle& handle() { return m_dbc; }
    void setConnected() { m_connected = true; }

private:
    Handle m_dbc;
    bool m_connected = false;
};

const SQLWCHAR* wide(const QString& text) {
    return reinterpret_cast<const SQLWCHAR*>(text.utf16());
}

// As the driver wrote them: no byte order mark is looked for.
QString fromWide(const SQLWCHAR* text, qsizetype length) {
    return QString(reinterpret_cast<const QChar*>(text), length);
}

// Appends every diagnostic record of a handle to the error list, in order. Answers whether one
// of them says that the link to the server is broken (SQLSTATE class 08).
bool collectDiagnostics(const Handle& handle, QList<DbError>& errors) {
    bool linkBroken = false;
    if (!handle)
        return linkBroken;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRecW(handle.type(), handle.get(), record, state, &native,
                                            message, SQLSMALLINT(std::size(message)), &length);
        if (!SQL_SUCCEEDED(rc))
            break;
        const QString sqlState = fromWide(state, 5);
        linkBroken = linkBroken || odbcanswer::linkBroken(sqlState);
        errors.append(odbcanswer::diagnosticError(
            sqlState, native,
            odbcanswer::diagnosticText(reinterpret_cast<const char16_t*>(message), length,
                                       qsizetype(std::size(message))),
            OdbcConnector::kGenericProviderError));
    }
    return linkBroken;
}

// Whether the driver knows its link to the server is gone.
bool connectionDead(const Handle& dbc) {
    SQLUINTEGER dead = SQL_CD_FALSE;
    return dbc &&
           SQL_SUCCEEDED(
               SQLGetConnectAttr(dbc.get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
           dead == SQL_CD_TRUE;
}

bool anyError(const QList<DbError>& errors) {
    for (const DbError& e : errors) {
        if (e.number != 0)
            return true;
    }
    return false;
}

// A call that did not succeed is a failure even when its diagnostics are only informational.
void reportFailure(QList<DbError>& errors, const QString& text) {
    if (!anyError(errors))
        errors.append(DbError{OdbcConnector::kGenericProviderError, text});
}

// The first two words of a statement ("exec <procedure>"), for the debug log: never its values,
// which may hold a password.
QString statementHead(const QString& sql) {
    return sql.simplified().section(QLatin1Char(' '), 0, 1);
}

bool timedOut(const QList<DbError>& errors) {
    for (const DbError& e : errors) {
        if (e.number == kQueryTimeoutError)
            return true;
    }
    return false;
}

QVariant readColumn(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT sqlType, bool& ok) {
    ok = true;
    SQLLEN indicator = 0;
    switch (sqlType) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: {
        SQLBIGINT value = 0;
        ok = SQL_SUCCEEDED(SQLGetData(stmt, column, SQL_C_SBIGINT, &value, 0, &indicator));
        return (!ok || indicator == SQL_NULL_DATA) ? QVariant() : QVariant(qlonglong(value));
    }
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: {
        double value = 0;
        ok = SQL_SUCCEEDED(SQLGetData(stmt, column, SQL_C_DOUBLE, &value, 0, &indicator));
        return (!ok || indicator == SQL_NULL_DATA) ? QVariant() : QVariant(value);
    }
    case SQL_TYPE_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TIMESTAMP:
    case SQL_DATE: {
        SQL_TIMESTAMP_STRUCT ts{};
        ok = SQL_SUCCEEDED(
            SQLGetData(stmt, column, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &indicator));
        if (!ok || indicator == SQL_NULL_DATA)
            return QVariant();
        return QVariant(
            QDateTime(QDate(ts.year, ts.month, ts.day),
                      QTime(ts.hour, ts.minute, ts.second, int(ts.fraction / 1000000))));
    }
    default: {
        // Text (and decimals, kept exact as text): read in pieces until the driver has no more.
        odbcanswer::TextPieces pieces;
        SQLWCHAR buffer[2048];
        for (;;) {
            const SQLRETURN rc =
                SQLGetData(stmt, column, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
            switch (pieces.add(rc, indicator, reinterpret_cast<const char16_t*>(buffer),
                               qsizetype(std::size(buffer)))) {
            case odbcanswer::TextPieces::Next::Call:
                continue;
            case odbcanswer::TextPieces::Next::Done:
                return QVariant(pieces.text());
            case odbcanswer::TextPieces::Next::Null:
                return QVariant();
            case odbcanswer::TextPieces::Next::Failed:
                ok = false;
                return QVariant();
            }
        }
    }
    }
}

} // namespace

struct OdbcConnector::Environment {
    Environment() : env(SQL_HANDLE_ENV, SQL_NULL_HANDLE) {}
    Handle env;
    bool ready = false;
    // The kept-open connection and the text it was opened with.
    std::unique_ptr<Connection> connection;
    QString connectionString;
    int connectionsOpened = 0;
    // Since the kept-open connection last carried a statement.
    QElapsedTimer idle;
    std::chrono::milliseconds probeAfterIdle = kProbeAfterIdle;
    // The statement being run, for cancel() from another thread.
    std::mutex runningMutex;
    SQLHSTMT running = SQL_NULL_HANDLE;
};

OdbcConnector::OdbcConnector() : m_env(new Environment) {
    if (m_env->env) {
        m_env->ready = SQL_SUCCEEDED(
            SQLSetEnvAttr(m_env->env.get(), SQL_ATTR_ODBC_VERSION, SQLPOINTER(SQL_OV_ODBC3), 0));
    }
}

OdbcConnector::~OdbcConnector() {
    // The connection goes before its environment.
    m_env->connection.reset();
    delete m_env;
}

bool OdbcConnector::isConnected() const {
    return m_env->connection != nullptr;
}

int OdbcConnector::connectionsOpened() const {
    return m_env->connectionsOpened;
}

std::chrono::milliseconds OdbcConnector::probeAfterIdle() const {
    return m_env->probeAfterIdle;
}

void OdbcConnector::setProbeAfterIdle(std::chrono::milliseconds idle) {
    m_env->probeAfterIdle = idle;
}

void OdbcConnector::cancel() {
    std::lock_guard lock(m_env->runningMutex);
    if (m_env->running != SQL_NULL_HANDLE)
        SQLCancel(m_env->running);
}

void OdbcConnector::disconnect() {
    m_env->connection.reset();
    m_env->connectionString.clear();
}

bool OdbcConnector::open(const ConnectionRequest& request, StatementOutcome& outcome) {
    disconnect();
    auto connection = std::make_unique<Connection>(m_env->env.get());
    Handle& dbc = connection->handle();
    if (!dbc) {
        collectDiagnostics(m_env->env, outcome.errors);
        reportFailure(outcome.errors, QStringLiteral("No ODBC connection could be made."));
        return false;
    }
    SQLSetConnectAttr(dbc.get(), SQL_ATTR_LOGIN_TIMEOUT,
                      SQLPOINTER(SQLULEN(qMax(0, request.connectionTimeoutSeconds))), 0);
    const QString connectionString = request.connectionString;
    const SQLRETURN rc =
        SQLDriverConnectW(dbc.get(), nullptr, const_cast<SQLWCHAR*>(wide(connectionString)),
                          SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        QList<DbError> errors;
        collectDiagnostics(dbc, errors);
        if (timedOut(errors)) {
            for (DbError& e : errors) {
                if (e.number == kQueryTimeoutError)
                    e.number = kGenericProviderError;
            }
            errors.prepend(DbError{kGenericProviderError,
                                   QStringLiteral("The LIMS did not answer the login within %1 "
                                                  "seconds.")
                                       .arg(request.connectionTimeoutSeconds)});
        }
        outcome.errors += errors;
        reportFailure(outcome.errors, QStringLiteral("The LIMS connection could not be opened."));
        return false;
    }
    connection->setConnected();
    // What a login tells (database changed, language set) is no part of a statement's answer.
    m_env->connection = std::move(connection);
    m_env->connectionString = request.connectionString;
    ++m_env->connectionsOpened;
    return true;
}

OdbcConnector::Probe OdbcConnector::probe(const ConnectionRequest& request,
                                          StatementOutcome& outcome) {
    StatementOutcome answer;
    ConnectionRequest quick = request;
    quick.commandTimeoutSeconds = qBound(1, request.commandTimeoutSeconds, kProbeTimeoutSeconds);
    const RunResult result = run(quick, QString::fromLatin1(kProbeStatement), answer);
    if (result != RunResult::Done)
        return Probe::Dead;
    // A server that answers, even with an error, is there; one that does not answer in time
    // would not answer the write either, which is then not sent.
    if (timedOut(answer.errors)) {
        outcome.errors = answer.errors;
        return Probe::Failed;
    }
    return Probe::Alive;
}

StatementOutcome OdbcConnector::execute(const ConnectionRequest& request, const QString& sql) {
    StatementOutcome outcome;
    if (!m_env->ready) {
        outcome.errors.append(DbError{
            kGenericProviderError, QStringLiteral("The ODBC driver manager could not be set up.")});
        outcome.run = StatementRun::NotSent;
        return outcome;
    }
    const bool readOnly = isReadOnlyStatement(sql);
    for (int attempt = 1;; ++attempt) {
        outcome = StatementOutcome();
        bool kept = m_env->connection && m_env->connectionString == request.connectionString;
        if (kept && connectionDead(m_env->connection->handle())) {
            qCInfo(lcLims) << "The kept-open LIMS connection was found dead; opening a new one.";
            kept = false;
        } else if (kept && !readOnly && m_env->idle.isValid() &&
                   m_env->idle.elapsed() >= m_env->probeAfterIdle.count()) {
            switch (probe(request, outcome)) {
            case Probe::Alive:
                break;
            case Probe::Dead:
                qCInfo(lcLims) << "The idle LIMS connection did not answer its probe; the write"
                               << "goes out on a new connection.";
                outcome = StatementOutcome();
                kept = false;
                break;
            case Probe::Failed:
                // A link whose server does not answer is not used again: the next try logs in
                // anew, and a server that does not answer that either is told at once.
                disconnect();
                outcome.run = StatementRun::NotSent;
                outcome.errors.append(
                    DbError{kGenericProviderError,
                            QStringLiteral("The LIMS did not answer in time; the statement was "
                                           "not sent.")});
                return outcome;
            }
        }
        if (!kept && !open(request, outcome)) {
            outcome.run = StatementRun::NotSent;
            return outcome;
        }
        const RunResult result = run(request, sql, outcome);
        m_env->idle.start();
        if (result == RunResult::Done) {
            // A statement stopped at its time-out may have done part of its work first.
            if (!readOnly && timedOut(outcome.errors)) {
                outcome.run = StatementRun::Unknown;
                outcome.errors.append(DbError{
                    kGenericProviderError,
                    QStringLiteral("The statement may have run at the LIMS before it timed out; "
                                   "it was not sent again.")});
            }
            return outcome;
        }
        disconnect();
        if (readOnly && attempt == 1) {
            qCInfo(lcLims) << "The LIMS connection broke during a read; it is sent again on a"
                           << "new connection.";
            continue;
        }
        const bool duringAnswer = result == RunResult::BrokenDuringAnswer;
        if (readOnly) {
            outcome.errors.append(DbError{
                kGenericProviderError,
                duringAnswer
                    ? QStringLiteral("The connection to the LIMS broke while its answer arrived.")
                    : QStringLiteral("The connection to the LIMS is broken.")});
            return outcome;
        }
        outcome.run = StatementRun::Unknown;
        outcome.errors.append(
            DbError{kGenericProviderError,
                    QStringLiteral("The connection to the LIMS broke %1 its answer arrived. The "
                                   "statement may have run at the LIMS; it was not sent again.")
                        .arg(duringAnswer ? QStringLiteral("while") : QStringLiteral("before"))});
        qCWarning(lcLims).noquote()
            << "The LIMS connection broke after a write was sent; it may have run:"
            << statementHead(sql);
        return outcome;
    }
}

OdbcConnector::RunResult OdbcConnector::run(const ConnectionRequest& request, const QString& sql,
                                            StatementOutcome& outcome) {
    const Handle& dbc = m_env->connection->handle();
    Handle stmt(SQL_HANDLE_STMT, dbc.get());
    if (!stmt) {
        const bool broken = collectDiagnostics(dbc, outcome.errors) || connectionDead(dbc);
        reportFailure(outcome.errors, QStringLiteral("The statement could not be prepared."));
        return broken ? RunResult::BrokenBeforeAnswer : RunResult::Done;
    }
    SQLSetStmtAttr(stmt.get(), SQL_ATTR_QUERY_TIMEOUT,
                   SQLPOINTER(SQLULEN(qMax(0, request.commandTimeoutSeconds))), 0);
    // Open to cancel() until the handle goes.
    struct Running {
        Environment& env;
        Running(Environment& e, SQLHSTMT stmt) : env(e) {
            std::lock_guard lock(env.runningMutex);
            env.running = stmt;
        }
        ~Running() {
            std::lock_guard lock(env.runningMutex);
            env.running = SQL_NULL_HANDLE;
        }
    } running(*m_env, stmt.get());
    // The Unicode call throughout: SQL Server's drivers (FreeTDS's among them) read a narrow text
    // in a character set of their own, not UTF-8. unixODBC's connection pooling must stay off for
    // it (Pooling = No, the default): 2.3.11 hands the wide text of the first statement on a new
    // pooled connection to the driver cut to one byte per character. The kept-open connection
    // makes pooling needless.
    SQLRETURN rc = SQLExecDirectW(stmt.get(), const_cast<SQLWCHAR*>(wide(sql)), SQL_NTS);
    if (rc != SQL_SUCCESS && rc != SQL_NO_DATA) {
        const bool reported = collectDiagnostics(stmt, outcome.errors);
        if (!SQL_SUCCEEDED(rc)) {
            // A failure that no error of the LIMS explains is no answer: the link is taken as
            // broken, so that a write is never said not to have run when it may have.
            const bool broken = reported || connectionDead(dbc) || !anyError(outcome.errors);
            return broken ? RunResult::BrokenBeforeAnswer : RunResult::Done;
        }
    }

    // From here on the answer is arriving: the statement has run at the server.
    auto failed = [&]() {
        const bool broken = collectDiagnostics(stmt, outcome.errors) || connectionDead(dbc);
        outcome.rows = ResultSet();
        reportFailure(outcome.errors, QStringLiteral("The LIMS's answer could not be read."));
        return broken ? RunResult::BrokenDuringAnswer : RunResult::Done;
    };
    // A procedure may answer row counts before its rows: the first result with columns counts.
    for (;;) {
        SQLSMALLINT columnCount = 0;
        SQLNumResultCols(stmt.get(), &columnCount);
        if (columnCount > 0) {
            QStringList names;
            QVector<SQLSMALLINT> types;
            for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columnCount); ++c) {
                SQLWCHAR name[256] = {};
                SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
                SQLULEN size = 0;
                SQLDescribeColW(stmt.get(), c, name, SQLSMALLINT(std::size(name)), &nameLength,
                                &type, &size, &digits, &nullable);
                names.append(fromWide(name, qMin<qsizetype>(nameLength, std::size(name) - 1)));
                types.append(type);
            }
            QVector<ResultSet::Row> rows;
            for (;;) {
                rc = SQLFetch(stmt.get());
                if (rc == SQL_NO_DATA)
                    break;
                if (!SQL_SUCCEEDED(rc))
                    return failed();
                ResultSet::Row row;
                row.reserve(columnCount);
                for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columnCount); ++c) {
                    bool ok = true;
                    row.append(readColumn(stmt.get(), c, types.at(c - 1), ok));
                    if (!ok)
                        return failed();
                }
                rows.append(std::move(row));
            }
            outcome.rows = ResultSet(names, rows);
            break;
        }
        rc = SQLMoreResults(stmt.get());
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc))
            return failed();
        if (rc != SQL_SUCCESS)
            collectDiagnostics(stmt, outcome.errors);
    }
    return RunResult::Done;
}
