// The kiosk session script, run with a stand-in for the bench: what reaches the bench from the
// environment file, and when the session ends instead of starting the bench again.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Kiosk {
    Kiosk() {
        QFile source(QStringLiteral(ORVANE_SOURCE_DIR "/packaging/orvane-kiosk"));
        EXPECT_TRUE(source.open(QIODevice::ReadOnly));
        QByteArray text = source.readAll();
        text.replace("/usr/bin/orvane", QFile::encodeName(bench()));
        QFile script(dir.filePath("orvane-kiosk"));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(text);
        script.close();
        EXPECT_TRUE(QDir().mkpath(dir.filePath("config/orvane")));
    }
    QString bench() const { return dir.filePath("bench"); }
    void writeBench(const QByteArray& body, bool executable = true) {
        QFile file(bench());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        file.close();
        file.setPermissions(executable ? QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner
                                       : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    void writeEnvironment(const QByteArray& text) {
        QFile file(dir.filePath("config/orvane/environment"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // Runs the session to its end (at most 20 s); its status and what it said.
    std::pair<int, QString> run() {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Only the environment file's ORVANE_ settings: none of the test run's own.
        for (const QString& name : env.keys()) {
            if (name.startsWith("ORVANE_"))
                env.remove(name);
        }
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.remove("DISPLAY");
        process.setProcessEnvironment(env);
        process.start("/bin/sh", {dir.filePath("orvane-kiosk")});
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished();
            return {-1, QString::fromLocal8Bit(process.readAllStandardError())};
        }
        return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardError())};
    }
    QTemporaryDir dir;
};

// A line too long for any program's environment is left out with one message; the others reach
// the bench, and its clean Exit ends the session.
TEST(KioskSession, ALineTooLongForTheEnvironmentIsLeftOutOnce) {
    Kiosk kiosk;
    kiosk.writeBench("env | grep '^ORVANE_' | cut -c1-40 > \"" +
                     QFile::encodeName(kiosk.dir.filePath("seen")) + "\"\nexit 0\n");
    kiosk.writeEnvironment("ORVANE_LIMS_CONNECTION=" + QByteArray(200 * 1024, 'x') +
                           "\nORVANE_LOOP_PROBE=1\n");
    const auto [status, said] = kiosk.run();
    EXPECT_EQ(status, 0) << said.toStdString();
    EXPECT_EQ(said.count("is longer than 32768 characters; it is left out"), 1)
        << said.left(300).toStdString();
    EXPECT_TRUE(said.contains("the line of ORVANE_LIMS_CONNECTION"));
    QFile seen(kiosk.dir.filePath("seen"));
    ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
    EXPECT_EQ(seen.readAll(), "ORVANE_LOOP_PROBE=1\n");
}

// A bench that cannot be started is not started again and again: the session ends with its
// status and says why.
TEST(KioskSession, ABenchThatCannotStartEndsTheSession) {
    Kiosk kiosk;
    kiosk.writeBench("exit 0\n", false);
    const auto [status, said] = kiosk.run();
    EXPECT_EQ(status, 126) << said.toStdString();
    EXPECT_EQ(said.count("could not be started (status 126)"), 1) << said.toStdString();
}

} // namespace
