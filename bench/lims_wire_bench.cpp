// The bench's LIMS statements over the wire: FreeTDS's ODBC driver talking to orvane-lims-server
// on 127.0.0.1, against the embedded LIMS called directly; the connector's kept-open connection
// against a connection per statement and against the driver's own round trip (plain ODBC calls).
//
// Ratios to read from the output:
//   Wire/KeptOpen        / Embedded/Direct       cost of driver + protocol + server
//   Wire/PerStatement    / Wire/KeptOpen         what the kept-open connection saves
//   Wire/KeptOpen        / Wire/DriverRoundTrip  the connector's own share (goal <= 1.2)
//   Wire/PerSample: the LIMS time of one sample's statements (goal <= 5 ms)
#include "db/OdbcConnector.h"
#include "lims/DemoSeed.h"
#include "lims/EmbeddedLims.h"
#include "support/LimsServerProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <sql.h>
#include <sqlext.h>

namespace {

const QString kHistory = QStringLiteral("exec labrack.dbo.get_pc_history 'QTAMIS', '01100601'");
const QString kRackLoad = QStringLiteral(
    "exec labrack.dbo.outstanding_rackTests @rack_desc = 'PC RACK 01', @test_group = 'PrtCount'");

QString freeTdsDriver() {
    for (const char* candidate :
         {"/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so",
          "/usr/lib/aarch64-linux-gnu/odbc/libtdsodbc.so", "/usr/lib/odbc/libtdsodbc.so"}) {
        if (QFile::exists(QString::fromLatin1(candidate)))
            return QString::fromLatin1(candidate);
    }
    return QString();
}

// One demo laboratory, served by the server and opened directly (separate copies, so the
// journal writes of one do not lock out the other).
struct Wire {
    Wire() {
        const QString direct = dir.filePath("direct.sqlite");
        const QString served = dir.filePath("served.sqlite");
        lims = std::make_unique<EmbeddedLims>(direct);
        {
            QString message;
            seedDemoLims(direct, false, &message);
            lims->execute(kHistory);
            lims->db().backupTo(served);
        }
        driver = freeTdsDriver();
        if (driver.isEmpty()) {
            why = "FreeTDS's ODBC driver (tdsodbc) is not installed";
            return;
        }
        if (!server.start(served)) {
            why = "orvane-lims-server did not start";
            return;
        }
        // The driver's library named directly: no odbcinst.ini needed.
        request.connectionString = server.connectionString().replace(
            QStringLiteral("Driver=FreeTDS"), QStringLiteral("Driver=") + driver);
        ready = true;
    }
    QTemporaryDir dir;
    std::unique_ptr<EmbeddedLims> lims;
    LimsServerProcess server;
    QString driver;
    ConnectionRequest request;
    bool ready = false;
    const char* why = "";
};

Wire& wire() {
    static Wire instance;
    return instance;
}

void checked(benchmark::State& state, const StatementOutcome& outcome) {
    for (const DbError& e : outcome.errors) {
        if (e.number != 0) {
            state.SkipWithError(e.description.toUtf8().constData());
            return;
        }
    }
    benchmark::DoNotOptimize(outcome.rows.rowCount());
}

void BM_EmbeddedDirect(benchmark::State& state, const QString& sql) {
    for (auto _ : state)
        checked(state, wire().lims->execute(sql));
}

void BM_WireKeptOpen(benchmark::State& state, const QString& sql) {
    Wire& w = wire();
    if (!w.ready)
        return state.SkipWithError(w.why);
    OdbcConnector odbc;
    checked(state, odbc.execute(w.request, sql)); // the login, outside the timing
    for (auto _ : state)
        checked(state, odbc.execute(w.request, sql));
    state.counters["logins"] = odbc.connectionsOpened();
}

void BM_WirePerStatement(benchmark::State& state, const QString& sql) {
    Wire& w = wire();
    if (!w.ready)
        return state.SkipWithError(w.why);
    OdbcConnector odbc;
    for (auto _ : state) {
        odbc.disconnect(); // what a connection per statement costs: a login each time
        checked(state, odbc.execute(w.request, sql));
    }
    state.counters["logins"] = odbc.connectionsOpened();
}

// The driver's own round trip: execute, fetch every row, read every column as text.
void BM_WireDriverRoundTrip(benchmark::State& state, const QString& sql) {
    Wire& w = wire();
    if (!w.ready)
        return state.SkipWithError(w.why);
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, SQLPOINTER(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    QByteArray connection = w.request.connectionString.toUtf8();
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(connection.data()),
                                        SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
        state.SkipWithError("no connection");
    } else {
        QByteArray text = sql.toUtf8();
        for (auto _ : state) {
            SQLHSTMT stmt = SQL_NULL_HSTMT;
            SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
            SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
            SQLSMALLINT columns = 0;
            SQLNumResultCols(stmt, &columns);
            while (SQL_SUCCEEDED(SQLFetch(stmt))) {
                for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
                    SQLWCHAR buffer[512];
                    SQLLEN indicator = 0;
                    SQLGetData(stmt, c, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
                    benchmark::DoNotOptimize(buffer[0]);
                }
            }
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        }
        SQLDisconnect(dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

// The LIMS statements of one sample: history, into the bath, the bath list, the saved count,
// the history again, out of the bath, the outstanding count.
const QStringList kSample{
    kHistory,
    "exec labrack.dbo.set_PC_Bath @sampleId = '01100601', @extra = 'RD=PC RACK 01RID=1001', "
    "@empNum = 101, @position = 3, @instrumentId = 'PC002', @action = 'ADD', @test = 0",
    "exec labrack.dbo.get_batch_samples @batch_id = null, @lab_code = 'QTAMIS', @instrument_id = "
    "'PC002', @test_group = 'PrtCount'",
    "exec Lab.dbo.import_PC002 @labnumber = '01100601', @instrumentid = 'PC002', @filename = "
    "'USER_INTERFACE', @labcode = 'QTAMIS', @method = 'ISO4406', @sampleVolume = '20', "
    "@factorVolume = 1, @pc2m = '6785', @pc5m = '2818', @pc15m = '408', @pc25m = '133', @pc50m = "
    "'18', @pc100m = '0', @pc200m = '0', @empnum = 101, @test = 'N' ",
    kHistory,
    "exec labrack.dbo.set_PC_Bath @sampleId = '01100601', @extra = null, @empNum = 101, "
    "@position = 3, @action = 'DELETE', @test = 0",
    "select * from labrack.dbo.TBL_TestGroup_Count('QTAMIS', 'PrtCount') ",
};

void BM_WirePerSample(benchmark::State& state) {
    Wire& w = wire();
    if (!w.ready)
        return state.SkipWithError(w.why);
    OdbcConnector odbc;
    checked(state, odbc.execute(w.request, kHistory));
    for (auto _ : state) {
        for (const QString& sql : kSample)
            checked(state, odbc.execute(w.request, sql));
    }
    state.counters["statements"] = double(kSample.size());
}

void BM_EmbeddedPerSample(benchmark::State& state) {
    for (auto _ : state) {
        for (const QString& sql : kSample)
            checked(state, wire().lims->execute(sql));
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_EmbeddedDirect, History, kHistory)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WireDriverRoundTrip, History, kHistory)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WireKeptOpen, History, kHistory)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WirePerStatement, History, kHistory)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EmbeddedDirect, RackLoad, kRackLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WireDriverRoundTrip, RackLoad, kRackLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WireKeptOpen, RackLoad, kRackLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WirePerStatement, RackLoad, kRackLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmbeddedPerSample)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WirePerSample)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The server runs as a child process, which QProcess wants an application object for.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
