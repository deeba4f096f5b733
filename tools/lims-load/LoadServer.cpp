// The training LIMS server a load run starts for itself: spawned with its output on a pipe,
// watched for an end of its own, stopped with SIGTERM at the end of the run.
#include "LoadServer.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace limsload {

namespace {

using SteadyClock = std::chrono::steady_clock;

} // namespace

bool ServerProcess::start(const QString& program, const QStringList& args, const QString& logFile,
                          quint16* port, QString* error) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *error = QStringLiteral("cannot make a pipe");
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const QByteArray log = QFile::encodeName(logFile);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QList<QByteArray> argBytes{QFile::encodeName(program)};
    for (const QString& arg : args)
        argBytes.append(arg.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& arg : argBytes)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int rc =
        posix_spawn(&m_pid, argBytes.first().constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    m_stdout = fds[0];
    if (rc != 0) {
        m_pid = -1;
        *error = QStringLiteral("cannot start %1: %2").arg(program, qt_error_string(rc));
        return false;
    }
    // "listening on ADDRESS:PORT", or the server ended.
    QByteArray line;
    const auto deadline = SteadyClock::now() + std::chrono::seconds(30);
    while (!line.contains('\n') && SteadyClock::now() < deadline) {
        pollfd p{m_stdout, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char chunk[256];
            const ssize_t n = ::read(m_stdout, chunk, sizeof chunk);
            if (n <= 0)
                break;
            line.append(chunk, n);
        }
    }
    const QString first = QString::fromLocal8Bit(line).section(QLatin1Char('\n'), 0, 0);
    if (!first.startsWith(QLatin1String("listening on "))) {
        *error = QStringLiteral("the server did not start (see %1)").arg(logFile);
        return false;
    }
    *port = quint16(first.section(QLatin1Char(':'), -1).toUInt());
    return *port != 0;
}

bool ServerProcess::running() {
    if (m_pid < 0 || m_ended)
        return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_ended = true;
        m_status = status;
        return false;
    }
    return true;
}

bool ServerProcess::endedCleanly() const {
    return m_ended && WIFEXITED(m_status) && WEXITSTATUS(m_status) == 0;
}

QString ServerProcess::endText() const {
    if (!m_ended)
        return QStringLiteral("still running");
    if (WIFSIGNALED(m_status))
        return QStringLiteral("killed by signal %1 (%2)")
            .arg(WTERMSIG(m_status))
            .arg(QString::fromLocal8Bit(strsignal(WTERMSIG(m_status))));
    return QStringLiteral("ended with status %1").arg(WEXITSTATUS(m_status));
}

void ServerProcess::stop() {
    if (m_pid >= 0 && running()) {
        ::kill(m_pid, SIGTERM);
        const auto deadline = SteadyClock::now() + std::chrono::seconds(10);
        while (running() && SteadyClock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (running()) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_ended = true;
            m_status = status;
        }
    }
    if (m_stdout >= 0)
        ::close(m_stdout);
    m_stdout = -1;
}

QString defaultServerProgram() {
    // Beside this program in the build tree, else on the search path.
    const QString besides = QDir(QCoreApplication::applicationDirPath())
                                .filePath(QStringLiteral("../lims-server/orvane-lims-server"));
    if (QFileInfo(besides).isExecutable())
        return QFileInfo(besides).absoluteFilePath();
    for (const QString& dir :
         QString::fromLocal8Bit(qgetenv("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString candidate = QDir(dir).filePath(QStringLiteral("orvane-lims-server"));
        if (QFileInfo(candidate).isExecutable())
            return candidate;
    }
    return QString();
}

} // namespace limsload
