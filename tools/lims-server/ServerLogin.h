#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// The server's one login: a user name and a salted, stretched password hash
// ("pbkdf2-sha256:ITERATIONS:SALT:HASH", hex), never the password itself.
namespace serverlogin {

constexpr int kDefaultIterations = 20000;

QString hashPassword(const QString& password, int iterations = kDefaultIterations);
// True when the password matches the stored hash; false for a malformed hash.
bool verifyPassword(const QString& password, const QString& storedHash);
bool isWellFormed(const QString& storedHash);
// One line from standard input, without echo when it is a terminal (a password typed by hand).
QString readPasswordLine();

// Checks login passwords so that a flood of wrong ones cannot keep the right one out, nor take the
// processor from the benches already connected. The stretched hash costs a processor for a
// noticeable time on purpose; so:
// - The password last verified is remembered as a keyed digest (a random key of this process, in
//   memory only): a bench that logs in again is let in at once, whatever else is going on. The
//   stored hash stays as strong as it is.
// - Stretched checks run at most `concurrentChecks` at a time, in the order they were asked for;
//   the others wait their turn, until their connection's login time-out.
// - An (address, user) whose wrong passwords reach `failureLimit` within `failureWindowMs` is
//   slowed, never shut out: each further password is still checked in its turn, so the right one
//   gets in, but a wrong one is answered only `penaltyMs` later. The flood holds its connections
//   meanwhile, and the server's budget of connections that have not logged in bounds how fast it
//   can try again.
class LoginChecker {
public:
    struct Limits {
        int concurrentChecks = 1;
        int failureLimit = 10;
        qint64 failureWindowMs = 60'000;
        qint64 penaltyMs = 2'000;
    };
    enum class Verdict {
        Accepted,
        Refused,   // wrong password
        Throttled, // wrong password, answered late: too many wrong ones from there lately
        TimedOut,  // no turn to check before the deadline
    };
    using Clock = std::chrono::steady_clock;

    LoginChecker(QString storedHash, Limits limits);
    LoginChecker(const LoginChecker&) = delete;
    LoginChecker& operator=(const LoginChecker&) = delete;

    // `user` as the client sent it; compared without case.
    Verdict check(const QString& address, const QString& user, const QString& password,
                  Clock::time_point deadline);
    // A login refused before its password was looked at (a wrong user name) counts as a failure of
    // its address and user.
    void recordFailure(const QString& address, const QString& user);

    // How many stretched checks have run; how many wait for their turn.
    int stretchedChecks();
    int waitingChecks();
    // The clock of the failure windows, in milliseconds (tests turn it by hand).
    void setClock(std::function<qint64()> msNow) { m_msNow = std::move(msNow); }
    // The stretched check itself (tests hold one to order the others); set before any check.
    void setVerifier(std::function<bool(const QString&, const QString&)> verify) {
        m_verify = std::move(verify);
    }

private:
    struct Failures {
        int count = 0;
        qint64 since = 0;
    };
    QByteArray digest(const QString& password) const;
    bool remembered(const QByteArray& digest) const; // under m_mutex
    bool throttled(const QString& key, qint64 now);  // under m_mutex
    void failed(const QString& key, qint64 now);     // under m_mutex
    qint64 now() const;

    const QString m_storedHash;
    const Limits m_limits;
    const QByteArray m_key;
    std::function<qint64()> m_msNow;
    std::function<bool(const QString&, const QString&)> m_verify = verifyPassword;
    std::mutex m_mutex;
    std::condition_variable m_turn;
    int m_running = 0;
    int m_checks = 0;
    // Tickets of the checks waiting for a turn, oldest first.
    std::deque<quint64> m_waiting;
    quint64 m_nextTicket = 0;
    QByteArray m_verified;
    QHash<QString, Failures> m_failures;
};

} // namespace serverlogin
