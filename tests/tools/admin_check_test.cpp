// orvane-admin check against a bench set up in a temporary folder: the demo set-up with the
// simulated counter, then one fault at a time.
#include "counter/SerialTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace {

// Path of the built tool; each test skips when it is absent.
const QString kAdmin = QStringLiteral(ORVANE_BINARY_DIR "/tools/admin/orvane-admin");

// Exit code, raw output and the per-item fields parsed from the --json report, keyed by item name.
struct CheckRun {
    int exitCode = -1;
    QString out;
    QString err;
    std::map<QString, QString> status; // item -> OK / WARN / FAIL
    std::map<QString, QString> detail;
    std::map<QString, QString> hint;
};

// A bench in a temporary folder: the shipped example settings, the embedded LIMS seeded with
// the demo laboratory, the pictures drawn by the build, and its own log folder.
class BenchFolder {
public:
    // Starts from the shipped settings and points the embedded LIMS, working folder and log folder
    // into the temporary folder, while keeping the build's picture folder.
    BenchFolder() {
        settingsLines = readLines(QStringLiteral(ORVANE_SOURCE_DIR "/assets/settings.txt"));
        QDir(dir.path()).mkdir("logs");
        config = {{"lims.embedded_database", dir.filePath("lims.sqlite")},
                  {"paths.working_folder", dir.path()},
                  {"paths.picture_folder", QStringLiteral(ORVANE_BINARY_DIR "/pictures")},
                  {"paths.log_folder", dir.filePath("logs")}};
    }

    static QStringList readLines(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        // Empty lines are dropped, so write() puts no blank lines back.
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // Replaces the second ';' field of each line that starts with the key, keeping the text from
    // the third field on. With 40, "ISO5_CHECK;10;desc" becomes "ISO5_CHECK;40;desc". An absent
    // key is not added.
    void setSetting(const QString& key, const QString& value) {
        for (QString& line : settingsLines)
            if (line.startsWith(key + ';'))
                line = key + ';' + value + ';' + line.section(';', 2);
    }
    void removeSetting(const QString& key) {
        settingsLines.erase(
            std::remove_if(settingsLines.begin(), settingsLines.end(),
                           [&](const QString& l) { return l.startsWith(key + ';'); }),
            settingsLines.end());
    }

    // Writes settings.txt with CRLF line ends, including after the last line, and orvane.conf as
    // "key = value" lines in the map's key order. Changes to settingsLines or config reach the
    // tool only through this.
    void write() {
        QFile settings(dir.filePath("settings.txt"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write((settingsLines.join("\r\n") + "\r\n").toUtf8());
        QFile conf(dir.filePath("orvane.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QTextStream text(&conf);
        text << "# test bench\n";
        for (const auto& [key, value] : config)
            text << key << " = " << value << "\n";
    }

    // ORVANE_CONFIG names the given file, or the folder's orvane.conf when none is given.
    // ORVANE_LIMS_CONNECTION is removed so a value in the runner's environment cannot steer the
    // tool. The returned state is NotRunning when the tool ended within 60 s.
    QProcess::ProcessState run(QProcess& process, const QStringList& args,
                               const QString& configPath) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ORVANE_CONFIG",
                   configPath.isEmpty() ? dir.filePath("orvane.conf") : configPath);
        env.remove("ORVANE_LIMS_CONNECTION");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.start(kAdmin, args);
        process.waitForFinished(60000);
        return process.state();
    }

    // Seeds the database named in orvane.conf, so write() must run first.
    bool seed() {
        QProcess process;
        run(process, {"lims", "seed", "--force"}, QString());
        return process.exitCode() == 0;
    }

    // A repeated item keeps its last values. The overall status must be "OK" for exit code 0 and
    // "FAIL" for any other.
    CheckRun check(const QStringList& extra = {}, const QString& configPath = QString()) {
        QProcess process;
        EXPECT_EQ(run(process, QStringList{"check", "--json"} + extra, configPath),
                  QProcess::NotRunning);
        CheckRun result;
        result.exitCode = process.exitCode();
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        const QJsonObject report = QJsonDocument::fromJson(result.out.toUtf8()).object();
        for (const QJsonValue& value : report.value("items").toArray()) {
            const QJsonObject item = value.toObject();
            const QString name = item.value("item").toString();
            result.status[name] = item.value("status").toString();
            result.detail[name] = item.value("detail").toString();
            result.hint[name] = item.value("hint").toString();
        }
        EXPECT_EQ(report.value("status").toString(), result.exitCode == 0 ? "OK" : "FAIL");
        return result;
    }

    QTemporaryDir dir;
    QStringList settingsLines;
    std::map<QString, QString> config;
};

// In the order the plain output prints them, which the one-line-per-item test relies on.
const QStringList kItems = {"configuration", "settings.txt", "settings keys", "settings values",
                            "pictures",      "count logs",   "LIMS",          "bench",
                            "counter"};

// Every item and its status; detail and hint of the failing ones must contain the given words.
struct Expected {
    QString item;
    QString status;
    // Substring checks; an empty string is contained in any text, so it asks for nothing.
    QString detailHas;
    QString hintHas;
};

struct CheckCase {
    const char* name;
    std::function<void(BenchFolder&)> arrange; // after the demo set-up, before writing
    QStringList counterOptions;                // simulated counter; empty: none started
    std::vector<Expected> faults;              // items not listed must be OK
    // false leaves the folder without lims.sqlite.
    bool seed = true;
    bool benchRunning = false; // the bench itself runs on the same installation
};

TEST(AdminCheck, TellsWhatIsWrongWithABench) {
    if (!QFile::exists(kAdmin))
        GTEST_SKIP() << "orvane-admin is not built";
    const QString noSuchPort = "/dev/orvane-no-such-port";
    // Fields follow CheckCase order, so the trailing bools are seed and benchRunning. Each case
    // runs on a fresh bench.
    const std::vector<CheckCase> cases = {
        {"demo set-up", [](BenchFolder&) {}, {"--verbose"}, {}},
        {"missing settings key",
         [](BenchFolder& b) { b.removeSetting("SAMPLE_BATH_TIME"); },
         {},
         {{"settings keys", "FAIL", "missing: SAMPLE_BATH_TIME", "KEY;value;description"}}},
        {"number out of range",
         [](BenchFolder& b) {
             // Both faults land on the one "settings values" item, so its detail must hold both
             // texts. Its expected status is taken from the last entry.
             b.setSetting("ISO5_CHECK", "40");
             b.setSetting("SAMPLE_SHAKE_TIME", "ten");
         },
         {},
         {{"settings values", "FAIL", "ISO5_CHECK = \"40\" is outside 7 to 25", "correct"},
          {"settings values", "FAIL", "SAMPLE_SHAKE_TIME = \"ten\" is not a whole number", ""}}},
        {"shake longer than bath, unknown method",
         [](BenchFolder& b) {
             // Warnings only. The exit code is still 1, because no counter runs in this case and
             // the counter item fails.
             b.setSetting("SAMPLE_SHAKE_TIME", "400");
             b.setSetting("CHECK_VALIDATION_METHOD", "NAS");
         },
         {},
         {{"settings values", "WARN", "SAMPLE_SHAKE_TIME (400 s) is longer", ""},
          {"settings values", "WARN", "CHECK_VALIDATION_METHOD = \"NAS\"", ""}}},
        {"unreadable wait bound",
         [](BenchFolder& b) { b.config["wait.limit"] = "soon"; },
         {},
         {{"configuration", "WARN", "wait.limit = 'soon' (not a whole number from 1 to 3600: 60",
           "give a whole number"}}},
        {"unwritable log folder",
         // /proc takes no new file, not even from root, who may write anywhere else.
         [](BenchFolder& b) { b.config["paths.log_folder"] = "/proc"; },
         {},
         {{"count logs", "FAIL", "cannot write in /proc", "paths.log_folder"}}},
        {"pictures missing",
         [](BenchFolder& b) { b.config["paths.picture_folder"] = b.dir.path(); },
         {},
         {{"pictures", "FAIL", "none of the 21 button pictures", "/usr/share/orvane/pictures"}}},
        {"no embedded LIMS",
         [](BenchFolder&) {},
         {},
         {{"LIMS", "FAIL", "no embedded LIMS database", "orvane-admin lims seed"}},
         false},
        {"LIMS data source missing",
         [](BenchFolder& b) {
             // The password and the source name are checked below never to appear in the output.
             b.config["lims.connection"] = "DSN=orvane_no_such_source;UID=lab;PWD=t0p-s3cret";
         },
         {},
         {{"LIMS", "FAIL", "did not answer", "odbc.ini"}}},
        {"port that does not exist",
         [&](BenchFolder& b) { b.setSetting("COMM_PORT", noSuchPort); },
         {},
         {{"counter", "FAIL", noSuchPort + " does not exist", "COMM_PORT"}}},
        {"bench already running on this port",
         [](BenchFolder&) {},
         {"--verbose"},
         {{"bench", "WARN", "running on this port (process", "end the bench"},
          {"counter", "WARN", "not probed", ""}},
         true,
         true},
        {"counter that never answers",
         [](BenchFolder&) {},
         {"--mute"},
         {{"counter", "FAIL", "no \"!REMOTE+\" came within 0.5 s", "switched on"}}},
    };

    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        BenchFolder bench;
        ASSERT_TRUE(bench.dir.isValid());
        // Built for every case, and started only when the case gives counter options.
        SimulatedCounter sim;
        const QString link = bench.dir.filePath("counter");
        if (!c.counterOptions.isEmpty()) {
            // The simulator serves at a link path in the folder, which becomes COMM_PORT; the test
            // requires start to return something non-empty.
            ASSERT_FALSE(sim.start(QStringList{"--link", link} + c.counterOptions).isEmpty());
            bench.setSetting("COMM_PORT", link);
        } else {
            // A port nobody answers on would make the counter line fail in every case; the
            // cases without a counter expect exactly that and nothing else of it.
            bench.setSetting("COMM_PORT", noSuchPort);
        }
        // Runs after COMM_PORT is set, so a case can override the port, as "port that does not
        // exist" does.
        c.arrange(bench);
        bench.write();
        // Seeding reads the orvane.conf that write() just produced.
        if (c.seed) {
            ASSERT_TRUE(bench.seed());
        }
        QProcess benchProcess;
        // Starts the bench program offscreen on the same configuration and port before the check,
        // so the check finds it running.
        if (c.benchRunning) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("QT_QPA_PLATFORM", "offscreen");
            env.insert("ORVANE_CONFIG", bench.dir.filePath("orvane.conf"));
            benchProcess.setProcessEnvironment(env);
            benchProcess.setWorkingDirectory(bench.dir.path());
            benchProcess.start(QStringLiteral(ORVANE_BINARY_DIR "/src/orvane"), QStringList());
            ASSERT_TRUE(benchProcess.waitForStarted(10000));
        }
        // 0.5 s bounds the wait for the counter, which is the time named in the "never answers"
        // detail.
        const CheckRun run = bench.check({"--counter-wait", "0.5"});
        if (c.benchRunning) {
            // The check must leave the running bench alive, and its detail must name the bench's
            // process id.
            EXPECT_EQ(benchProcess.state(), QProcess::Running);
            EXPECT_TRUE(run.detail.at("bench").contains(QString::number(benchProcess.processId())));
            benchProcess.terminate();
            // Asks the bench to end first and kills it only if it has not ended within 10 s.
            if (!benchProcess.waitForFinished(10000))
                benchProcess.kill();
            benchProcess.waitForFinished(5000);
        }

        // Every item defaults to OK, the counter to FAIL when no counter runs, and then the listed
        // faults override. For "missing settings key" that means settings keys FAIL, counter FAIL,
        // the other seven OK and exit code 1.
        std::map<QString, QString> expected;
        for (const QString& item : kItems)
            expected[item] = "OK";
        if (c.counterOptions.isEmpty())
            expected["counter"] = "FAIL";
        for (const Expected& e : c.faults)
            expected[e.item] = e.status;
        bool anyFail = false;
        for (const QString& item : kItems) {
            // Each item must appear exactly once; at() throws on an absent item.
            EXPECT_EQ(run.status.count(item), 1u) << item.toStdString() << "\n"
                                                  << run.out.toStdString();
            EXPECT_EQ(run.status.at(item).toStdString(), expected[item].toStdString())
                << item.toStdString() << ": " << run.detail.at(item).toStdString();
            anyFail = anyFail || expected[item] == "FAIL";
        }
        // Exit code is 1 exactly when some item is expected FAIL. Warnings alone give 0, as in
        // "bench already running", where bench and counter are only WARN.
        EXPECT_EQ(run.exitCode, anyFail ? 1 : 0) << run.err.toStdString();
        for (const Expected& e : c.faults) {
            EXPECT_TRUE(run.detail.at(e.item).contains(e.detailHas))
                << run.detail.at(e.item).toStdString();
            EXPECT_TRUE(run.hint.at(e.item).contains(e.hintHas))
                << run.hint.at(e.item).toStdString();
        }
        // The connection string, and its password above all, is never printed.
        EXPECT_FALSE(run.out.contains("t0p-s3cret"));
        // The data source's name must not appear either.
        EXPECT_FALSE(run.out.contains("orvane_no_such_source"));
        if (c.benchRunning) {
            // The counter was left alone: nothing reached it.
            sim.stop();
            // A "<<" line in the simulator's error output would mean something reached the
            // counter.
            EXPECT_FALSE(sim.errors().contains("<<"));
        } else if (c.counterOptions.contains("--verbose")) {
            // Remote mode asked for and released again.
            sim.stop();
            const QString traffic = sim.errors();
            EXPECT_TRUE(traffic.contains("<< REMOTE+")) << traffic.toStdString();
            EXPECT_TRUE(traffic.contains("<< REMOTE-")) << traffic.toStdString();
            // REMOTE+ must come before REMOTE-.
            EXPECT_LT(traffic.indexOf("<< REMOTE+"), traffic.indexOf("<< REMOTE-"));
        }
    }
}

TEST(AdminCheck, PrintsOneLinePerItemAndFailsOnAnUnreadableConfiguration) {
    if (!QFile::exists(kAdmin))
        GTEST_SKIP() << "orvane-admin is not built";
    BenchFolder bench;
    // With no counter, exactly one item fails.
    bench.setSetting("COMM_PORT", "/dev/orvane-no-such-port");
    bench.write();
    ASSERT_TRUE(bench.seed());
    QProcess process;
    bench.run(process, {"check", "--counter-wait", "0.2"}, QString());
    EXPECT_EQ(process.exitCode(), 1);
    const QStringList lines =
        QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // One line per item plus a closing summary line.
    ASSERT_EQ(lines.size(), kItems.size() + 1);
    for (int i = 0; i < kItems.size(); ++i) {
        const QString expectedStatus = kItems[i] == "counter" ? "FAIL" : "OK";
        // The status is padded to five characters ("OK   ", "FAIL ") and followed by the item
        // name.
        EXPECT_TRUE(lines[i].startsWith(expectedStatus.leftJustified(5) + kItems[i]))
            << lines[i].toStdString();
    }
    // Counter is the last item and the only failing one here.
    EXPECT_TRUE(lines[kItems.size() - 1].contains(" -- ")); // the failing line has its hint
    EXPECT_EQ(lines.last(), "8 OK, 0 WARN, 1 FAIL");

    // A named installation file that cannot be read fails, as it keeps the bench from starting.
    const CheckRun unreadable = bench.check({}, bench.dir.filePath("missing.conf"));
    // The check with the missing file must fail as a whole.
    EXPECT_EQ(unreadable.exitCode, 1);
    EXPECT_EQ(unreadable.status.at("configuration"), "FAIL");
    EXPECT_TRUE(unreadable.detail.at("configuration").contains("missing.conf"));

    // --config before the command beats ORVANE_CONFIG, as it does for the bench.
    QProcess named;
    // ORVANE_CONFIG names the missing file, so a good configuration line shows that --config won.
    bench.run(named, {"--config", bench.dir.filePath("orvane.conf"), "check"},
              bench.dir.filePath("missing.conf"));
    const QString namedOut = QString::fromUtf8(named.readAllStandardOutput());
    EXPECT_TRUE(namedOut.startsWith("OK   configuration    " + bench.dir.filePath("orvane.conf") +
                                    " read (--config)"))
        << namedOut.toStdString();

    QProcess usage;
    bench.run(usage, {"check", "--bogus"}, QString());
    // An unknown option gives exit code 2, distinct from the 1 of a failing check.
    EXPECT_EQ(usage.exitCode(), 2);
}

TEST(AdminCheck, FindsAFileOfTheSharedFolderTheBenchsUsersCannotWrite) {
    if (!QFile::exists(kAdmin))
        GTEST_SKIP() << "orvane-admin is not built";
    // The package's folder: group-writable and set-group-id, shared by the bench's users.
    BenchFolder bench;
    bench.config["paths.log_folder"] = bench.dir.path();
    bench.setSetting("COMM_PORT", "/dev/orvane-no-such-port");
    bench.write();
    // 02775 is set-group-id plus group read, write and search.
    ASSERT_EQ(::chmod(QFile::encodeName(bench.dir.path()).constData(), 02775), 0);
    ASSERT_TRUE(bench.seed());
    const QString lims = bench.dir.filePath("lims.sqlite");
    {
        // Baseline: with every file group-writable, both items pass.
        const CheckRun run = bench.check({"--counter-wait", "0.2"});
        EXPECT_EQ(run.status.at("LIMS"), "OK") << run.detail.at("LIMS").toStdString();
        EXPECT_EQ(run.status.at("count logs"), "OK") << run.detail.at("count logs").toStdString();
    }
    struct Case {
        QString file; // made 0644, as one member of the group would leave it for itself
        QString item;
    };
    const std::vector<Case> cases = {{lims, "LIMS"},
                                     {lims + "-wal", "LIMS"},
                                     {lims + "-shm", "LIMS"},
                                     {bench.dir.filePath("PC_Active.csv"), "count logs"},
                                     {bench.dir.filePath("PC_Unsaved_01100663.txt"), "count logs"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // A file that seeding did not leave behind is created empty.
        if (!QFile::exists(c.file)) {
            QFile made(c.file);
            ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        }
        // 0644 takes write away from the group.
        ASSERT_EQ(::chmod(QFile::encodeName(c.file).constData(), 0644), 0);
        const CheckRun run = bench.check({"--counter-wait", "0.2"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.status.at(c.item), "FAIL");
        // The detail begins with the file's path and an opening parenthesis, and holds its mode
        // further on.
        EXPECT_TRUE(run.detail.at(c.item).startsWith(c.file + " ("))
            << run.detail.at(c.item).toStdString();
        EXPECT_TRUE(run.detail.at(c.item).contains(" 0644) is not writable for the group"))
            << run.detail.at(c.item).toStdString();
        EXPECT_TRUE(run.hint.at(c.item).contains("chmod g+rw"))
            << run.hint.at(c.item).toStdString();
        // 0664 restores group write before the next case, so only one file is faulty at a time.
        ASSERT_EQ(::chmod(QFile::encodeName(c.file).constData(), 0664), 0);
    }
    const CheckRun mended = bench.check({"--counter-wait", "0.2"});
    EXPECT_EQ(mended.status.at("LIMS"), "OK") << mended.detail.at("LIMS").toStdString();
    EXPECT_EQ(mended.status.at("count logs"), "OK");

    // A link planted under a count log's name is named.
    const QString planted = bench.dir.filePath("PC_STD_Error.csv");
    // A symbolic link to an existing log, placed under another log's name.
    ASSERT_TRUE(QFile::link(bench.dir.filePath("PC_Active.csv"), planted));
    const CheckRun linked = bench.check({"--counter-wait", "0.2"});
    // A single planted link is enough to fail the count logs item.
    EXPECT_EQ(linked.status.at("count logs"), "FAIL");
    EXPECT_TRUE(linked.detail.at("count logs").startsWith(planted + " is a symbolic link"))
        << linked.detail.at("count logs").toStdString();
}

} // namespace
