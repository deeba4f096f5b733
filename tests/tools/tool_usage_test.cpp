// The simulated counter, the training LIMS server and the load tool read their command lines as
// orvane-admin does: --help and --version answer on standard output with status 0 and do nothing
// else; an unknown option, a missing value or a stray word is refused with status 2 and the usage
// on standard error, before anything starts (no pseudo-terminal, no listening socket).
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Answer {
    int exitCode = -1;
    QString out;
    QString err;
};

Answer run(const QString& program, const QStringList& args, const QString& folder) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, args);
    process.closeWriteChannel();
    // A tool that took the words for a start would run on: killed here, it fails the test.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

TEST(ToolUsage, HelpAndVersionAnswerAndWhatIsUnknownIsRefusedWithTheUsage) {
    struct Tool {
        QString relative;    // below the build's tools folder
        QString valueOption; // one of its options that takes a value
    };
    const std::vector<Tool> tools = {{"counter-sim/orvane-counter-sim", "--volume"},
                                     {"lims-server/orvane-lims-server", "--port"},
                                     {"lims-load/orvane-lims-load", "--port"}};
    for (const Tool& tool : tools) {
        const QString program = QStringLiteral(ORVANE_BINARY_DIR "/tools/") + tool.relative;
        const QString name = tool.relative.section(QLatin1Char('/'), 1);
        SCOPED_TRACE(name.toStdString());
        if (!QFile::exists(program))
            GTEST_SKIP() << name.toStdString() << " is not built";
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString usageStart = QStringLiteral("Usage: ") + name + QStringLiteral(" [options]");

        for (const QStringList& help : {QStringList{"--help"}, QStringList{"-h"},
                                        QStringList{tool.valueOption, "1", "--help"}}) {
            SCOPED_TRACE(help.join(' ').toStdString());
            const Answer answer = run(program, help, dir.path());
            EXPECT_EQ(answer.exitCode, 0) << answer.err.toStdString();
            EXPECT_TRUE(answer.out.startsWith(usageStart)) << answer.out.toStdString();
            EXPECT_TRUE(answer.out.contains("--version")) << answer.out.toStdString();
            EXPECT_TRUE(answer.err.isEmpty()) << answer.err.toStdString();
        }
        const Answer version = run(program, {"--version"}, dir.path());
        EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
        EXPECT_EQ(version.out, name + QStringLiteral(" " ORVANE_VERSION_FOR_TESTS "\n"));
        EXPECT_TRUE(version.err.isEmpty()) << version.err.toStdString();

        struct Refused {
            QStringList args;
            QString named; // what the reason names
        };
        const std::vector<Refused> refused = {
            {{"--bogus"}, "bogus"},
            {{"-q"}, "q"},
            {{"start"}, "start"},
            {{"--version", "now"}, "now"},
            {{tool.valueOption}, tool.valueOption.mid(2)},
        };
        for (const Refused& r : refused) {
            SCOPED_TRACE(r.args.join(' ').toStdString());
            const Answer answer = run(program, r.args, dir.path());
            EXPECT_EQ(answer.exitCode, 2) << answer.out.toStdString();
            EXPECT_TRUE(answer.out.isEmpty()) << answer.out.toStdString();
            EXPECT_TRUE(answer.err.startsWith(name + QStringLiteral(": ")))
                << answer.err.toStdString();
            EXPECT_TRUE(answer.err.contains(r.named)) << answer.err.toStdString();
            EXPECT_TRUE(answer.err.contains(usageStart)) << answer.err.toStdString();
        }
        // Nothing was started or written: no device link, no LIMS file, no log.
        EXPECT_TRUE(
            QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }
}

} // namespace
