#pragma once

#include "LimsServer.h"
#include "ServerLogin.h"
#include "db/LimsConnector.h"

#include <QString>
#include <QStringList>
#include <csignal>
#include <memory>
#include <mutex>
#include <thread>

// orvane-lims-server's code in this process on 127.0.0.1 and a free port, answering every
// statement with one fixed outcome (or as the options say), for tests of the protocol itself.
class InProcessLimsServer {
public:
    static constexpr const char* kUser = "trainer";
    static constexpr const char* kPassword = "pw-1";

    // Options with the login filled in; iterations of the password's stretched hash.
    static ServerOptions options(const StatementOutcome& answer, int iterations = 1000) {
        ServerOptions o;
        o.port = 0;
        o.user = QLatin1String(kUser);
        o.passwordHash = serverlogin::hashPassword(QLatin1String(kPassword), iterations);
        o.answer = [answer](const QString&) {
            return answer;
        };
        return o;
    }

    explicit InProcessLimsServer(const StatementOutcome& answer)
        : InProcessLimsServer(options(answer)) {}
    explicit InProcessLimsServer(ServerOptions options) {
        options.logLine = [this](const QString& line) {
            std::lock_guard<std::mutex> lock(m_logMutex);
            m_log.append(line);
        };
        m_server = std::make_unique<LimsServer>(std::move(options));
        QString error;
        if (m_server->start(&error))
            m_thread = std::thread([this] { m_server->run(m_stop); });
    }
    ~InProcessLimsServer() {
        m_stop = 1;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool running() const { return m_thread.joinable(); }
    quint16 port() const { return m_server->port(); }
    LimsServer& server() { return *m_server; }

    // The server's log lines that contain the text.
    int count(const QString& text) {
        std::lock_guard<std::mutex> lock(m_logMutex);
        int n = 0;
        for (const QString& line : m_log)
            n += line.contains(text) ? 1 : 0;
        return n;
    }

    // Every log line so far, as the server wrote it.
    QStringList lines() {
        std::lock_guard<std::mutex> lock(m_logMutex);
        return m_log;
    }

    ConnectionRequest request(const QString& version = QStringLiteral("7.4"),
                              const QString& password = QLatin1String(kPassword)) const {
        ConnectionRequest r;
        r.connectionString =
            QStringLiteral("Driver=FreeTDS;Server=127.0.0.1;Port=%1;TDS_Version=%2;"
                           "ClientCharset=UTF-8;UID=%3;PWD=%4")
                .arg(m_server->port())
                .arg(version, QLatin1String(kUser), password);
        return r;
    }

private:
    std::mutex m_logMutex;
    QStringList m_log;
    std::unique_ptr<LimsServer> m_server;
    volatile std::sig_atomic_t m_stop = 0;
    std::thread m_thread;
};
