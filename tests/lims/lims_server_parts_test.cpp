// The LIMS server's parts that need no connection: the session SETs split off a batch, the fault
// control file read again only on a change, the login checker's turns and limits.
#include "ServerFaults.h"
#include "ServerLogin.h"
#include "SessionSettings.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace {

struct SplitCase {
    const char* name;
    QString batch;
    int settings;
    QString statement; // what is left for the LIMS
    qint32 error;      // 0: none
};

// Every accepted setting leaves the statement exactly as sent; a batch with one SET that is not
// understood leaves nothing to run.
TEST(LimsServerSessionSettings, SplitsTheSetsOffAndKeepsTheStatementAsSent) {
    const QString acquire = "exec labrack.dbo.rack_acquisition_upd @rack_id = 1003, @emp_num = "
                            "101, @station = 'PARTICLE COUNT', @action = 'GET'";
    const SplitCase cases[] = {
        {"nocount", "SET NOCOUNT ON; " + acquire, 1, acquire, 0},
        {"no semicolon", "SET NOCOUNT ON " + acquire, 1, acquire, 0},
        {"driver's text size", "set textsize 64512 " + acquire, 1, acquire, 0},
        {"lists and several",
         "SET ANSI_NULLS, ANSI_PADDING, ANSI_WARNINGS ON SET CONCAT_NULL_YIELDS_NULL ON;SET "
         "QUOTED_IDENTIFIER OFF;\r\nSET ARITHABORT ON;\n  exec  x  @a = 'b'  ",
         4, "exec  x  @a = 'b'  ", 0},
        {"values",
         "SET TEXTSIZE 2147483647; SET DATEFORMAT dmy; SET DATEFIRST 1; SET LANGUAGE us_english; "
         "SET LOCK_TIMEOUT -1; select 1",
         5, "select 1", 0},
        {"transactions",
         "SET TRANSACTION ISOLATION LEVEL READ COMMITTED; SET IMPLICIT_TRANSACTIONS OFF; SET "
         "XACT_ABORT ON; SET ANSI_NULL_DFLT_ON ON; set transaction isolation level repeatable "
         "read "
         "select 1",
         5, "select 1", 0},
        {"settings alone", "SET LANGUAGE N'us_english' SET DATEFORMAT 'ymd'", 2, "", 0},
        {"comments", "/* driver */ SET NOCOUNT ON -- the rest\n", 1, "", 0},
        {"stray semicolons", "  SET NOCOUNT ON;;  ", 1, "", 0},
        {"no settings", acquire, 0, acquire, 0},
        {"a SET inside a text", "select 'SET NOCOUNT ON'", 0, "select 'SET NOCOUNT ON'", 0},
        {"unreadable: left to the LIMS", "exec x 'unclosed", 0, "exec x 'unclosed", 0},
        {"unknown option", "SET FOO ON; " + acquire, 0, "", 195},
        {"unknown after a good one", "SET NOCOUNT ON; SET STATISTICS IO ON; " + acquire, 1, "",
         195},
        {"not a switch in a list", "SET ANSI_NULLS, TEXTSIZE ON", 0, "", 195},
        {"no value", "SET NOCOUNT", 0, "", 102},
        {"not on or off", "SET NOCOUNT MAYBE " + acquire, 0, "", 102},
        {"a comma after a setting", "SET NOCOUNT ON, ANSI_NULLS ON", 1, "", 102},
        {"no option", "SET", 0, "", 102},
        {"no such level", "SET TRANSACTION ISOLATION LEVEL CHAOS", 0, "", 102},
        {"a variable's value", "SET DATEFIRST @d", 0, "", 137},
        {"a variable", "SET @x = 1; " + acquire, 0, "", 137},
        {"out of range", "SET DATEFIRST 9; " + acquire, 0, "", 50000},
        {"no such date order", "SET DATEFORMAT xyz", 0, "", 50000},
        {"another language", "SET LANGUAGE Deutsch", 0, "", 50000},
        {"implicit transactions", "SET IMPLICIT_TRANSACTIONS ON; " + acquire, 0, "", 50000},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const sessionsettings::Batch b = sessionsettings::split(c.batch);
        EXPECT_EQ(b.statement.toStdString(), c.statement.toStdString());
        if (c.error == 0) {
            EXPECT_TRUE(b.errors.isEmpty()) << b.errors.first().description.toStdString();
            EXPECT_EQ(b.settings, c.settings);
        } else {
            ASSERT_EQ(b.errors.size(), 1);
            EXPECT_EQ(b.errors.first().number, c.error);
            EXPECT_FALSE(b.errors.first().description.isEmpty());
        }
    }
    // The texts say what was not understood, as a server would.
    EXPECT_EQ(sessionsettings::split("SET FOO ON").errors.first().description,
              "'FOO' is not a recognized SET option.");
    EXPECT_EQ(sessionsettings::split("SET NOCOUNT MAYBE").errors.first().description,
              "Incorrect syntax near 'MAYBE'.");
}

class FaultControlTest : public ::testing::Test {
protected:
    void write(const QByteArray& text, const QDateTime& modified = QDateTime()) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.flush();
        if (modified.isValid()) {
            ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
        }
    }
    QTemporaryDir dir;
    QString path = dir.filePath("faults.conf");
    QDateTime hourAgo = QDateTime::currentDateTime().addSecs(-3600);
};

// An unchanged file is read once; a changed one (content and time, or replaced by another file)
// is read again at once; a removed one leaves the options' faults.
TEST_F(FaultControlTest, ReadsTheFileAgainOnlyWhenItChanged) {
    ServerFaults base;
    base.delayMs = 7;
    write("refuse_logins = 1\n", hourAgo);
    FaultControl control(path, base);
    for (int i = 0; i < 5; ++i) {
        const ServerFaults f = control.current();
        EXPECT_TRUE(f.refuseLogins);
        EXPECT_EQ(f.delayMs, 7);
    }
    EXPECT_EQ(control.reads(), 1);

    write("refuse_logins = 0\ndelay_ms = 250\n", hourAgo.addSecs(60));
    EXPECT_FALSE(control.current().refuseLogins);
    EXPECT_EQ(control.current().delayMs, 250);
    EXPECT_EQ(control.reads(), 2);

    // Replaced by a file of the same size and time: another file all the same.
    const QString other = dir.filePath("other.conf");
    {
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("refuse_logins = 1\ndelay_ms = 999\n");
        file.close();
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(hourAgo.addSecs(60), QFileDevice::FileModificationTime));
    }
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()),
              0);
    EXPECT_EQ(control.current().delayMs, 999);
    EXPECT_EQ(control.reads(), 3);

    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(control.current().delayMs, 7);
    EXPECT_FALSE(control.current().refuseLogins);
    EXPECT_EQ(control.reads(), 3);

    FaultControl none(QString(), base);
    EXPECT_EQ(none.current().delayMs, 7);
    EXPECT_EQ(none.reads(), 0);
}

// Two writes of the same size within one tick of the file system's clock leave the same stamp
// (here made so by hand): a file that new is read every time, so the second write is not missed.
TEST_F(FaultControlTest, FreshFileOfTheSameSizeIsNotMissed) {
    FaultControl control(path, ServerFaults());
    write("delay_ms = 1\n");
    struct stat first {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &first), 0);
    EXPECT_EQ(control.current().delayMs, 1);
    write("delay_ms = 2\n");
    const timespec times[2] = {first.st_atim, first.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    EXPECT_EQ(control.current().delayMs, 2);
    EXPECT_EQ(control.current().delayMs, 2);
}

class LoginCheckerTest : public ::testing::Test {
protected:
    using Checker = serverlogin::LoginChecker;
    using Verdict = Checker::Verdict;
    static Checker::Clock::time_point later() {
        return Checker::Clock::now() + std::chrono::seconds(30);
    }
    const QString hash = serverlogin::hashPassword("right", 1000);
};

// The password verified last is let in without the stretched hash; other passwords are checked.
TEST_F(LoginCheckerTest, VerifiedPasswordIsRememberedAndOthersAreChecked) {
    Checker checker(hash, Checker::Limits{});
    EXPECT_EQ(checker.check("10.0.0.1", "user", "right", later()), Verdict::Accepted);
    EXPECT_EQ(checker.stretchedChecks(), 1);
    EXPECT_EQ(checker.check("10.0.0.2", "user", "right", later()), Verdict::Accepted);
    EXPECT_EQ(checker.check("10.0.0.1", "user", "right", later()), Verdict::Accepted);
    EXPECT_EQ(checker.stretchedChecks(), 1);
    EXPECT_EQ(checker.check("10.0.0.1", "user", "wrong", later()), Verdict::Refused);
    EXPECT_EQ(checker.check("10.0.0.1", "user", "right ", later()), Verdict::Refused);
    EXPECT_EQ(checker.stretchedChecks(), 3);
    // A malformed stored hash lets nobody in.
    Checker broken("pbkdf2-sha256:1000:00", Checker::Limits{});
    EXPECT_EQ(broken.check("10.0.0.1", "user", "right", later()), Verdict::Refused);
}

// An address and user that reached the limit of wrong passwords are slowed, never shut out: each
// password is still checked, so the right one gets in even on a server that has never seen it;
// a wrong one is answered late. Other addresses are not slowed; the window passes.
TEST_F(LoginCheckerTest, TooManyWrongPasswordsSlowTheFloodButLetTheRightOneIn) {
    qint64 now = 1'000'000;
    Checker checker(hash, Checker::Limits{1, 3, 60'000, 200});
    checker.setClock([&] { return now; });
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(checker.check("10.0.0.1", "user", "wrong", later()), Verdict::Refused);
    checker.recordFailure("10.0.0.1", "USER"); // a wrong user name counts too, whatever its case
    EXPECT_EQ(checker.stretchedChecks(), 2);

    QElapsedTimer answered;
    answered.start();
    EXPECT_EQ(checker.check("10.0.0.1", "user", "wrong", later()), Verdict::Throttled);
    EXPECT_GE(answered.elapsed(), 200);
    EXPECT_EQ(checker.check("10.0.0.2", "user", "wrong", later()), Verdict::Refused);
    // Not past the connection's own deadline.
    answered.restart();
    EXPECT_EQ(checker.check("10.0.0.1", "user", "wrong",
                            Checker::Clock::now() + std::chrono::milliseconds(20)),
              Verdict::Throttled);
    EXPECT_LT(answered.elapsed(), 200);
    EXPECT_EQ(checker.stretchedChecks(), 5);

    EXPECT_EQ(checker.check("10.0.0.1", "user", "right", later()), Verdict::Accepted);
    EXPECT_EQ(checker.stretchedChecks(), 6);
    EXPECT_EQ(checker.check("10.0.0.1", "user", "wrong", later()), Verdict::Refused);

    for (int i = 0; i < 3; ++i)
        checker.recordFailure("10.0.0.3", "user");
    now += 60'000;
    answered.restart();
    EXPECT_EQ(checker.check("10.0.0.3", "user", "wrong", later()), Verdict::Refused);
    EXPECT_LT(answered.elapsed(), 200);
}

// Checks waiting for the one turn get it in the order they asked: a bench queued behind a flood
// waits for the flood's checks before it, never for the ones after it.
TEST_F(LoginCheckerTest, TurnsGoInTheOrderAskedFor) {
    Checker checker(hash, Checker::Limits{1, 100, 60'000, 0});
    std::promise<void> firstStarted;
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::mutex orderMutex;
    QStringList order;
    checker.setVerifier([&](const QString& password, const QString& stored) {
        if (password == "first") {
            firstStarted.set_value();
            released.wait();
        }
        std::lock_guard<std::mutex> lock(orderMutex);
        order << password;
        return serverlogin::verifyPassword(password, stored);
    });
    std::vector<std::thread> askers;
    askers.emplace_back([&] { checker.check("10.0.0.1", "user", "first", later()); });
    firstStarted.get_future().wait();
    const QStringList asked = {"w1", "w2", "w3", "right", "w4", "w5"};
    for (int i = 0; i < asked.size(); ++i) {
        askers.emplace_back([&, i] { checker.check("10.0.0.1", "user", asked[i], later()); });
        while (checker.waitingChecks() < i + 1)
            std::this_thread::yield();
    }
    release.set_value();
    for (std::thread& t : askers)
        t.join();
    EXPECT_EQ(order, QStringList{"first"} + asked);
}

// With the one turn taken by a long check, another password that cannot be settled without a
// check gives up at its deadline instead of waiting on. The long check is held until then.
TEST_F(LoginCheckerTest, NoTurnBeforeTheDeadlineIsATimeOut) {
    Checker checker(hash, Checker::Limits{1, 10, 60'000});
    std::promise<void> slowStarted;
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    checker.setVerifier([&](const QString& password, const QString& stored) {
        if (password == "slow-wrong") {
            slowStarted.set_value();
            released.wait();
        }
        return serverlogin::verifyPassword(password, stored);
    });
    Verdict slowVerdict = Verdict::Accepted;
    std::thread slow(
        [&] { slowVerdict = checker.check("10.0.0.1", "user", "slow-wrong", later()); });
    slowStarted.get_future().wait();
    const Verdict waited = checker.check("10.0.0.2", "user", "right",
                                         Checker::Clock::now() + std::chrono::milliseconds(50));
    release.set_value();
    slow.join();
    EXPECT_EQ(waited, Verdict::TimedOut);
    EXPECT_EQ(slowVerdict, Verdict::Refused);
    EXPECT_EQ(checker.stretchedChecks(), 1);
    EXPECT_EQ(checker.check("10.0.0.2", "user", "right", Checker::Clock::now()), Verdict::Accepted);
}

} // namespace
