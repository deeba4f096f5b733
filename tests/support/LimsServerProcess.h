#pragma once

#include "ServerLogin.h"
#include "support/ChildProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <sys/resource.h>

// orvane-lims-server started for one test on 127.0.0.1 and a free port, with a login of its own
// and a fault control file the test can write; stopped with SIGTERM at the end.
class LimsServerProcess {
public:
    static constexpr const char* kUser = "trainer";
    static constexpr const char* kPassword = "bench-training-pw";

    static QString program() {
        return QStringLiteral(ORVANE_BINARY_DIR "/tools/lims-server/orvane-lims-server");
    }

    ~LimsServerProcess() { stop(); }

    // Starts the server on the LIMS file; false (with the reason in errors()) when it did not
    // come up.
    bool start(const QString& database, const QStringList& extraArgs = {}, quint16 port = 0) {
        QFile config(m_dir.filePath(QStringLiteral("server.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write(QStringLiteral("user = %1\npassword_hash = %2\ndatabase = %3\n")
                         .arg(QLatin1String(kUser),
                              serverlogin::hashPassword(QLatin1String(kPassword), 1000), database)
                         .toUtf8());
        config.close();
        if (!m_process.start(program(),
                             QStringList{QStringLiteral("--config"), config.fileName(),
                                         QStringLiteral("--port"), QString::number(port),
                                         QStringLiteral("--control"), controlFile()} +
                                 extraArgs,
                             logFile(), m_descriptorLimit))
            return false;
        const QString line = m_process.readLine(10000);
        if (!line.startsWith(QLatin1String("listening on ")))
            return false;
        m_port = quint16(line.section(QLatin1Char(':'), -1).toUInt());
        return m_port != 0;
    }

    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.pid(); }
    // The server's limit of open descriptors, for the next start.
    void setDescriptorLimit(int limit) { m_descriptorLimit = limit; }

    // The bench's DSN-less connection string for FreeTDS's driver.
    QString connectionString(const QString& password = QLatin1String(kPassword)) const {
        return QStringLiteral("Driver=FreeTDS;Server=127.0.0.1;Port=%1;TDS_Version=7.4;"
                              "ClientCharset=UTF-8;Database=lab;UID=%2;PWD=%3")
            .arg(m_port)
            .arg(QLatin1String(kUser), password);
    }

    // Faults for the next logins and statements, in the control file's "key = value" lines.
    void setFaults(const QString& text) {
        QFile file(controlFile());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text.toUtf8());
    }
    QString controlFile() const { return m_dir.filePath(QStringLiteral("faults.conf")); }

    // SIGTERM; the exit code, or -1 when it did not end cleanly in time.
    int stop() { return m_process.stop(10000); }

    // SIGKILL, as a crash or a pulled plug would end it: nothing of its own runs after.
    void kill() { m_process.kill(); }

    // The server's log so far (its standard error, kept in a file).
    QString log() const {
        QFile file(logFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QString logFile() const { return m_dir.filePath(QStringLiteral("server.log")); }
    // Log lines that contain the text.
    int count(const QString& text) const { return int(log().count(text)); }

private:
    QTemporaryDir m_dir;
    ChildProcess m_process;
    quint16 m_port = 0;
    int m_descriptorLimit = 0;
};
