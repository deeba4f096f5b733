#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

// The training LIMS server, when the load run starts one of its own.
namespace limsload {

// orvane-lims-server started by the tool: its first line on standard output names the port,
// its log goes to a file.
class ServerProcess {
public:
    ~ServerProcess() { stop(); }

    bool start(const QString& program, const QStringList& args, const QString& logFile,
               quint16* port, QString* error);

    // Notices an end that came on its own.
    bool running();

    // How it ended: cleanly (status 0) or not, and in words.
    bool endedCleanly() const;
    QString endText() const;

    // SIGTERM, then SIGKILL when it does not end within ten seconds.
    void stop();

    bool started() const { return m_pid >= 0; }

private:
    pid_t m_pid = -1;
    int m_stdout = -1;
    bool m_ended = false;
    int m_status = 0;
};

// orvane-lims-server beside this program in the build tree, else on the search path; empty when
// there is none.
QString defaultServerProgram();

} // namespace limsload
