// What one statement may cost the embedded LIMS: the functions it may call, its run time, the
// locks it takes and the size of its answer.
#include "db/LimsConnector.h"
#include "lims/DemoSeed.h"
#include "lims/LimsTestLab.h"

#include <QElapsedTimer>
#include <atomic>
#include <future>
#include <sqlite3.h>
#include <thread>

namespace {

// A join whose answer would take hours to count.
const QString kFiveWayJoin = QStringLiteral(
    "select count(*) from lab.dbo.lab_tracking a, lab.dbo.lab_tracking b, lab.dbo.lab_tracking "
    "c, lab.dbo.lab_tracking d, lab.dbo.lab_tracking e");

TEST(EmbeddedLimsBounds, OnlyTheTranslatorsFunctionsRun) {
    // A bracketed name is not a function the translator knows, but SQLite would call it.
    const struct {
        const char* sql;
        const char* function;
    } refused[] = {
        {"select [length]([randomblob](999999999))", "randomblob"},
        {"select [sqlite_version]()", "sqlite_version"},
        {"select [RandomBlob](16)", "randomblob"},
        {"select [zeroblob](1000000000)", "zeroblob"},
        {"select [load_extension]('/tmp/x.so')", "load_extension"},
        {"select [printf]('%s', 'x')", "printf"},
        {"select [sqlite_compileoption_get](0)", "sqlite_compileoption_get"},
        {"select DOC_ID from sop.dbo.documents where [like]('%', DOC_ID) = 1", "like"},
        {"update lab.dbo.lab_tracking set comments = [hex]('x') where lab_id = 0", "hex"},
    };
    for (const auto& c : refused) {
        LimsTestLab lab;
        const StatementOutcome outcome = lab.run(QString::fromUtf8(c.sql));
        ASSERT_EQ(outcome.errors.size(), 1) << c.sql;
        EXPECT_EQ(outcome.errors.first().number, 195) << c.sql;
        EXPECT_EQ(outcome.errors.first().description.toStdString(),
                  QStringLiteral("'%1' is not a recognized built-in function name.")
                      .arg(QLatin1String(c.function))
                      .toStdString())
            << c.sql;
        EXPECT_FALSE(outcome.rows.hasColumns()) << c.sql;
    }

    // What the translator emits still runs, bracketed or not.
    const struct {
        const char* sql;
        qlonglong value;
    } allowed[] = {
        {"select len('abcd')", 4},
        {"select [length]('abc')", 3},
        {"select charindex('b', 'abc')", 2},
        {"select isnull(null, 7)", 7},
        {"select count(*) from corhr.dbo.view_employees where isNumeric(EMP_NUM) = 1", 6},
    };
    LimsTestLab lab;
    for (const auto& c : allowed) {
        ResultSet rows = lab.rows(QString::fromUtf8(c.sql));
        ASSERT_FALSE(rows.atEnd()) << c.sql;
        EXPECT_EQ(rows.value(0).toLongLong(), c.value) << c.sql;
    }
}

TEST(EmbeddedLimsBounds, AStatementPastItsTimeOutIsStoppedAsATimeOut) {
    LimsTestLab lab;
    const StatementOutcome outcome = lab.lims->execute(kFiveWayJoin, 1);
    ASSERT_EQ(outcome.errors.size(), 1);
    EXPECT_EQ(outcome.errors.first().number, kQueryTimeoutError);
    EXPECT_TRUE(outcome.errors.first().description.startsWith("Query timeout expired"));
    EXPECT_FALSE(outcome.rows.hasColumns());
    // The store answers the next statement, and the journal keeps the stopped one.
    EXPECT_EQ(lab.rows("select count(*) from lab.dbo.samples").value(0).toInt(),
              lab.scalar("SELECT COUNT(*) FROM samples").toInt());
    ResultSet journal = lab.lims->journal(2).rows;
    ASSERT_EQ(journal.rowCount(), 2);
    EXPECT_EQ(journal.text("STATEMENT"), kFiveWayJoin);
    EXPECT_TRUE(journal.text("ERROR").startsWith("Error[-2147217871] Query timeout expired"));
}

TEST(EmbeddedLimsBounds, ALongReadDoesNotHoldBackALoginOnAnotherConnection) {
    QTemporaryDir dir;
    const QString path = dir.filePath("lims.sqlite");
    QString message;
    ASSERT_TRUE(seedDemoLims(path, false, &message)) << message.toStdString();

    // lab IT's long select runs on its own connection while the bench logs in on another. The
    // login starts once SQLite has begun the select's run (its trace says so), and must be
    // answered while the select still runs.
    StatementOutcome longRead;
    std::promise<void> selectRuns;
    std::atomic<bool> readOver{false};
    std::thread reader([&] {
        EmbeddedLims tool(path);
        struct Signal {
            std::promise<void>* started;
            bool sent = false;
        } signal{&selectRuns};
        sqlite3_trace_v2(
            tool.db().handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* context, void* statement, void*) {
                auto* s = static_cast<Signal*>(context);
                const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
                if (!s->sent && sql && QByteArray(sql).contains("lab_tracking")) {
                    s->sent = true;
                    s->started->set_value();
                }
                return 0;
            },
            &signal);
        longRead = tool.execute(kFiveWayJoin, 4);
        readOver = true;
        sqlite3_trace_v2(tool.db().handle(), 0, nullptr, nullptr);
    });
    if (selectRuns.get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        reader.join();
        FAIL() << "the select never ran";
    }
    EmbeddedLims bench(path);
    const StatementOutcome login = bench.execute(
        "exec lab.dbo.validate_password @source = 'Qvo', @UserPassword = 'demo1', @labcode = "
        "'QTAMIS'",
        1);
    const bool answeredDuringTheRead = !readOver;
    reader.join();
    EXPECT_TRUE(answeredDuringTheRead);
    for (const DbError& e : login.errors)
        ADD_FAILURE() << e.number << " " << e.description.toStdString();
    EXPECT_TRUE(login.rows.hasColumns());
    ASSERT_EQ(longRead.errors.size(), 1);
    EXPECT_EQ(longRead.errors.first().number, kQueryTimeoutError);
}

TEST(EmbeddedLimsBounds, AnAnswerPastItsBoundIsRefusedClearly) {
    QTemporaryDir dir;
    const QString path = dir.filePath("lims.sqlite");
    QString message;
    ASSERT_TRUE(seedDemoLims(path, false, &message)) << message.toStdString();

    const struct {
        qint64 maxRows;
        qint64 maxBytes;
        const char* sql;
        const char* error; // empty: the answer fits
    } cases[] = {
        {5, 0, "select lab_number from lab.dbo.samples",
         "The answer is too large: the statement returns more than 5 rows. Narrow it down with a "
         "where clause."},
        {5, 0, "select lab_number from lab.dbo.samples where lab_id < 0", ""},
        {0, 2000, "select * from lab.dbo.samples",
         "The answer is too large: the statement returns more than 2000 bytes. Narrow it down "
         "with a where clause."},
        {0, 2000, "select lab_number from lab.dbo.samples where lab_number = '01100645'", ""},
        // The defaults stop a join that would answer millions of rows.
        {100000, 64 * 1024 * 1024,
         "select a.lab_id from lab.dbo.samples a, lab.dbo.samples b, lab.dbo.samples c",
         "The answer is too large: the statement returns more than 100000 rows. Narrow it down "
         "with a where clause."},
    };
    for (const auto& c : cases) {
        EmbeddedLims::Options options;
        options.maxAnswerRows = c.maxRows;
        options.maxAnswerBytes = c.maxBytes;
        EmbeddedLims lims(path, options);
        const StatementOutcome outcome = lims.execute(QString::fromUtf8(c.sql));
        if (*c.error) {
            ASSERT_EQ(outcome.errors.size(), 1) << c.sql;
            EXPECT_EQ(outcome.errors.first().number, 701) << c.sql;
            EXPECT_EQ(outcome.errors.first().description.toStdString(), c.error) << c.sql;
            EXPECT_FALSE(outcome.rows.hasColumns()) << c.sql;
        } else {
            EXPECT_TRUE(outcome.errors.isEmpty()) << c.sql;
            EXPECT_TRUE(outcome.rows.hasColumns()) << c.sql;
        }
    }
    // Empty cells cost memory too: 400 empty columns a row pass no bound uncounted.
    QStringList empties;
    for (int i = 0; i < 400; ++i)
        empties.append(QStringLiteral("'' AS e%1").arg(i));
    EmbeddedLims::Options options;
    options.maxAnswerBytes = 256 * 1024;
    EmbeddedLims lims(path, options);
    const StatementOutcome outcome = lims.execute(
        QStringLiteral("select %1 from lab.dbo.samples").arg(empties.join(QStringLiteral(", "))));
    ASSERT_EQ(outcome.errors.size(), 1);
    EXPECT_EQ(outcome.errors.first().number, LimsErrors::kAnswerTooLarge);
}

} // namespace

namespace {

// Found by hand: a distinct over a four-way join grew to 1.6 GB within its time-out, its
// temporary table in memory. A connection's temporary data now goes to a file behind a bounded
// cache, so its memory stays small until the time-out stops it.
TEST(EmbeddedLimsBounds, AStatementsMemoryStaysBoundedUntilItsTimeOut) {
    LimsTestLab lab;
    const QString sql = QStringLiteral(
        "select count(*) from (select distinct a.lab_number, b.lab_number, c.lab_number, d.lab_id "
        "from lab.dbo.samples a, lab.dbo.samples b, lab.dbo.samples c, lab.dbo.samples d) x");
    const sqlite3_int64 before = sqlite3_memory_used();
    sqlite3_memory_highwater(1);
    const StatementOutcome outcome = lab.lims->execute(sql, 3);
    const sqlite3_int64 peak = sqlite3_memory_highwater(1) - before;
    ASSERT_EQ(outcome.errors.size(), 1);
    EXPECT_EQ(outcome.errors.first().number, kQueryTimeoutError);
    EXPECT_LT(peak, 48 * 1024 * 1024) << "peak " << peak / (1024 * 1024) << " MB";
}

// Memory the store cannot have stops the statement with its own error, which the statement
// runner does not send again as it does a time-out.
TEST(EmbeddedLimsBounds, AStatementOutOfMemoryIsStoppedWithItsOwnError) {
    LimsTestLab lab;
    ASSERT_TRUE(lab.run("select count(*) from lab.dbo.samples").errors.isEmpty());
    const sqlite3_int64 limit = sqlite3_hard_heap_limit64(-1);
    sqlite3_hard_heap_limit64(sqlite3_memory_used() + 64 * 1024);
    const StatementOutcome outcome = lab.lims->execute(
        "select distinct a.lab_number, b.lab_number from lab.dbo.samples a, lab.dbo.samples b "
        "order by 1 desc, 2 desc");
    sqlite3_hard_heap_limit64(limit);
    ASSERT_FALSE(outcome.errors.isEmpty());
    EXPECT_EQ(outcome.errors.first().number, LimsErrors::kAnswerTooLarge);
    EXPECT_TRUE(outcome.errors.first().description.startsWith("There is insufficient memory"))
        << outcome.errors.first().description.toStdString();
    EXPECT_NE(outcome.errors.first().number, kQueryTimeoutError);
    EXPECT_TRUE(lab.run("select count(*) from lab.dbo.samples").errors.isEmpty());
}

} // namespace
