// The bench's command line, run as lab IT runs it: no display is needed for any of these.
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct BenchRun {
    int exitCode = -1;
    QString out;
    QString err;
};

BenchRun runBench(const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Were the window system reached, it would fail here rather than wait for a display.
    env.insert("QT_QPA_PLATFORM", "none-such");
    env.remove("ORVANE_CONFIG");
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ORVANE_BINARY_DIR "/src/orvane"), args);
    EXPECT_TRUE(process.waitForFinished(20000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

TEST(BenchCommandLine, HelpVersionAndFaultsEndBeforeAnyWindow) {
    QTemporaryDir dir;
    const BenchRun version = runBench({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "orvane " ORVANE_VERSION_FOR_TESTS "\n");

    const BenchRun help = runBench({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("--config <file>"));
    EXPECT_TRUE(help.out.contains("/etc/orvane/orvane.conf"));

    const BenchRun unknown = runBench({"--colour", "red"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.err.contains("Unknown option 'colour'")) << unknown.err.toStdString();

    // Qt's own options pass the bench's parser on to the application.
    const BenchRun qtOption = runBench({"-platform", "offscreen", "-style", "Fusion", "--version"});
    EXPECT_EQ(qtOption.exitCode, 0) << qtOption.err.toStdString();
    EXPECT_FALSE(help.out.contains("platform"));

    const BenchRun stray = runBench({"extra"});
    EXPECT_EQ(stray.exitCode, 2);

    const QString missing = dir.filePath("missing.conf");
    const BenchRun unreadable = runBench({"--config", missing});
    EXPECT_EQ(unreadable.exitCode, 3);
    EXPECT_TRUE(unreadable.err.contains("cannot read the installation file " + missing))
        << unreadable.err.toStdString();
    EXPECT_TRUE(unreadable.out.isEmpty());

    const BenchRun folder = runBench({"-c", dir.path()});
    EXPECT_EQ(folder.exitCode, 3);
    EXPECT_TRUE(folder.err.contains("is a folder")) << folder.err.toStdString();
}

} // namespace
