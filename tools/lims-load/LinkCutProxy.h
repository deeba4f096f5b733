#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

// A loopback TCP proxy between LIMS clients and a server speaking SQL Server's wire protocol that
// cuts a client's link at the worst moments, to show what a bench does when its LIMS link breaks:
//
//  - BeforeRequest: the client's SQL batch is never forwarded; both links close. The statement
//    did not run, but the client cannot know that.
//  - BeforeAnswer: the batch is forwarded, the server runs it and answers; the whole answer is
//    read and dropped, then the client's link closes. The statement ran; the client saw nothing.
//  - DuringAnswer: the first bytes of the answer reach the client, then its link closes.
//
// Every other byte goes through unchanged (pre-login and login included). Rules pick the batches
// to cut by a piece of their text; each client connection gets its own thread.
class LinkCutProxy {
public:
    enum class Cut { BeforeRequest, BeforeAnswer, DuringAnswer };

    struct Rule {
        // The batch's text contains this (case-insensitive); empty matches every batch.
        QString contains;
        Cut cut = Cut::BeforeAnswer;
        // How many matching batches are cut; -1 for every one.
        int times = 1;
        // The chance that a matching batch is cut (the proxy's own seeded generator decides).
        double probability = 1.0;
        // DuringAnswer: bytes of the answer that reach the client before the cut.
        int answerBytes = 20;
    };

    // One batch that was cut.
    struct CutRecord {
        Cut cut;
        QString statement;
    };

    LinkCutProxy(QString serverAddress, quint16 serverPort, std::uint32_t seed = 1);
    ~LinkCutProxy();
    LinkCutProxy(const LinkCutProxy&) = delete;
    LinkCutProxy& operator=(const LinkCutProxy&) = delete;

    // Listens on 127.0.0.1 and a free port, and serves on a thread of its own.
    bool start(QString* error);
    quint16 port() const { return m_port; }
    // Closes every link and waits for the threads.
    void stop();

    void addRule(const Rule& rule);
    void clearRules();
    std::vector<CutRecord> cuts() const;
    int connectionsSeen() const { return m_connections; }

    static QString cutName(Cut cut);

private:
    struct Link;
    void acceptLoop();
    void serve(Link& link);
    // The cut for one batch, if a rule asks for it (and counts the rule down).
    bool decide(const QString& statement, Rule& chosen);

    QString m_serverAddress;
    quint16 m_serverPort = 0;
    int m_listenFd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::thread m_acceptThread;
    mutable std::mutex m_mutex; // guards the rules, the generator, the records and the links
    std::vector<Rule> m_rules;
    std::mt19937 m_random;
    std::vector<CutRecord> m_cuts;
    std::list<std::unique_ptr<Link>> m_links;
};
