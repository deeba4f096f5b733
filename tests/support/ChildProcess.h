#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// A program a test starts (the simulated counter, the training LIMS server): started with
// posix_spawn, its standard output read line by line from a pipe, its standard error kept in a
// file. Not QProcess: after Qt starts a child its own way, ThreadSanitizer no longer sees the
// test's locking, and the tests of the LIMS and writer threads run under it. POSIX only.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts program with args; standard error goes to errorFile. descriptorLimit > 0 limits the
    // child's open files.
    bool start(const QString& program, const QStringList& args, const QString& errorFile,
               int descriptorLimit = 0) {
        stop();
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const QByteArray errorPath = QFile::encodeName(errorFile);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath.constData(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<QByteArray> words{QFile::encodeName(program)};
        for (const QString& arg : args)
            words.push_back(arg.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int rc =
            posix_spawn(&pid, words[0].constData(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            return false;
        }
        m_pid = pid;
        m_ended = false;
        m_out = out[0];
        m_exitCode = -1;
        m_buffer.clear();
        if (descriptorLimit > 0) {
            const rlimit both{rlim_t(descriptorLimit), rlim_t(descriptorLimit)};
            ::prlimit(m_pid, RLIMIT_NOFILE, &both, nullptr);
        }
        return true;
    }

    // The next line of standard output without its line end, or "" when none came in time.
    QString readLine(int timeoutMs) {
        const qint64 deadline = nowMs() + timeoutMs;
        for (;;) {
            const qsizetype end = m_buffer.indexOf('\n');
            if (end >= 0) {
                const QByteArray line = m_buffer.left(end);
                m_buffer.remove(0, end + 1);
                return QString::fromLocal8Bit(line).trimmed();
            }
            const qint64 left = deadline - nowMs();
            if (m_out < 0 || left <= 0)
                return QString();
            pollfd wanted{m_out, POLLIN, 0};
            if (::poll(&wanted, 1, int(left)) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = ::read(m_out, chunk, sizeof chunk);
            if (n <= 0) {
                ::close(m_out);
                m_out = -1;
            } else {
                m_buffer.append(chunk, n);
            }
        }
    }

    qint64 pid() const { return m_pid; }
    bool running() { return m_pid > 0 && !reaped(0); }

    // SIGTERM; the exit code, or -1 when it did not end cleanly in time (it is killed then).
    int stop(int timeoutMs = 10000) {
        if (m_pid <= 0 || reaped(0)) {
            finish();
            return m_exitCode;
        }
        ::kill(m_pid, SIGTERM);
        if (!reaped(timeoutMs)) {
            ::kill(m_pid, SIGKILL);
            reaped(5000);
            m_exitCode = -1;
        }
        finish();
        return m_exitCode;
    }
    // SIGKILL, as a crash or a pulled plug would end it.
    void kill() {
        if (m_pid <= 0 || reaped(0))
            return finish();
        ::kill(m_pid, SIGKILL);
        reaped(10000);
        finish();
    }

private:
    static qint64 nowMs() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }
    // Collects the child's end, waiting up to timeoutMs; true once it has ended.
    bool reaped(int timeoutMs) {
        if (m_ended)
            return true;
        const qint64 deadline = nowMs() + timeoutMs;
        for (;;) {
            int status = 0;
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                m_ended = true;
                return true;
            }
            if (done < 0) {
                m_ended = true;
                return true;
            }
            if (nowMs() >= deadline)
                return false;
            ::usleep(10000);
        }
    }
    void finish() {
        if (m_out >= 0)
            ::close(m_out);
        m_out = -1;
    }

    pid_t m_pid = 0;
    bool m_ended = true;
    int m_out = -1;
    int m_exitCode = -1;
    QByteArray m_buffer;
};
