// orvane-admin's commands answer --help with their own usage and refuse what they do not know,
// and neither does anything else: no laboratory seeded, no file written, no report coded.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {

const QString kAdmin = QStringLiteral(ORVANE_BINARY_DIR "/tools/admin/orvane-admin");

struct Answer {
    int exitCode = -1;
    QString out;
    QString err;
};

Answer runIn(const QTemporaryDir& dir, const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORVANE_CONFIG", dir.filePath("orvane.conf"));
    env.remove("ORVANE_LIMS_CONNECTION");
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir.path());
    process.start(kAdmin, args);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(30000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

TEST(AdminUsage, EveryCommandAnswersHelpAndRefusesWhatItDoesNotKnowWithoutActing) {
    if (!QFile::exists(kAdmin))
        GTEST_SKIP() << "orvane-admin is not built";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        QFile conf(dir.filePath("orvane.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly | QIODevice::Text));
        QTextStream(&conf) << "lims.embedded_database = " << dir.filePath("lims.sqlite") << "\n"
                           << "paths.working_folder = " << dir.path() << "\n"
                           << "paths.log_folder = " << dir.path() << "\n";
    }
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);

    struct Command {
        QStringList words;  // the command and subcommand
        QString usageStart; // the first line of its own usage
    };
    const std::vector<Command> commands = {
        {{}, "usage: orvane-admin [--config FILE] COMMAND"},
        {{"check"}, "usage: orvane-admin check "},
        {{"checks"}, "usage: orvane-admin checks "},
        {{"code"}, "usage: orvane-admin code "},
        {{"lims"}, "usage: orvane-admin lims SUBCOMMAND"},
        {{"lims", "exec"}, "usage: orvane-admin lims exec "},
        {{"lims", "seed"}, "usage: orvane-admin lims seed "},
        {{"lims", "journal"}, "usage: orvane-admin lims journal "},
        {{"lims", "backup"}, "usage: orvane-admin lims backup FILE"},
        {{"lims", "restore"}, "usage: orvane-admin lims restore FILE"},
    };
    for (const Command& c : commands) {
        const std::string name = (QStringList{"orvane-admin"} + c.words).join(' ').toStdString();
        for (const QString& help : {QStringLiteral("--help"), QStringLiteral("-h")}) {
            SCOPED_TRACE(name + " " + help.toStdString());
            // A help word after the other words is still a question, never an argument.
            QStringList tail{help};
            if (!c.words.isEmpty())
                tail << QStringLiteral("x.sqlite");
            const Answer answer = runIn(dir, c.words + tail);
            EXPECT_EQ(answer.exitCode, 0) << answer.err.toStdString();
            EXPECT_TRUE(answer.out.startsWith(c.usageStart)) << answer.out.toStdString();
            EXPECT_TRUE(answer.err.isEmpty()) << answer.err.toStdString();
        }
        for (const QString& unknown : {QStringLiteral("--bogus"), QStringLiteral("-q")}) {
            SCOPED_TRACE(name + " " + unknown.toStdString());
            const Answer answer = runIn(dir, c.words + QStringList{unknown});
            EXPECT_EQ(answer.exitCode, 2);
            EXPECT_TRUE(answer.out.isEmpty()) << answer.out.toStdString();
            EXPECT_TRUE(answer.err.contains(unknown)) << answer.err.toStdString();
            EXPECT_TRUE(answer.err.contains(c.usageStart)) << answer.err.toStdString();
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before) << name;
    }

    // Words a command does not take are refused as well: a second file, a number out of range,
    // an option's missing value.
    const std::vector<QStringList> refused = {
        {"lims", "seed", "extra"},
        {"lims", "seed", "--scale", "0"},
        {"lims", "journal", "--limit"},
        {"lims", "backup"},
        {"lims", "backup", "a", "b"},
        {"lims", "restore"},
        {"check", "--counter-wait", "100"},
        {"check", "now"},
        {"checks"},
        {"checks", "--csv", "--html", "page.html"},
        {"checks", "--since", "2026-13-01", "--csv"},
        {"checks", "--since", "2026-12-02", "--until", "2026-12-01", "--csv"},
        {"code", "--diluted"},
        {"code", "one", "two"},
        {"nosuch"},
    };
    for (const QStringList& words : refused) {
        SCOPED_TRACE(words.join(' ').toStdString());
        const Answer answer = runIn(dir, words);
        EXPECT_EQ(answer.exitCode, 2) << answer.out.toStdString();
        EXPECT_TRUE(answer.err.contains("usage: orvane-admin")) << answer.err.toStdString();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
}

} // namespace
