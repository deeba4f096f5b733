#include "ServerLogin.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStringList>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace serverlogin {

namespace {

const QString kScheme = QStringLiteral("pbkdf2-sha256");
constexpr int kMaxIterations = 10'000'000;

// PBKDF2 with HMAC-SHA256, one 32-byte block.
QByteArray pbkdf2(const QByteArray& password, const QByteArray& salt, int iterations) {
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    mac.addData(salt);
    mac.addData(QByteArray("\x00\x00\x00\x01", 4));
    QByteArray u = mac.result();
    QByteArray t = u;
    for (int i = 1; i < iterations; ++i) {
        mac.reset();
        mac.addData(u);
        u = mac.result();
        for (qsizetype j = 0; j < t.size(); ++j)
            t[j] = char(t[j] ^ u[j]);
    }
    return t;
}

struct Parsed {
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

bool parse(const QString& stored, Parsed& out) {
    const QStringList parts = stored.trimmed().split(QLatin1Char(':'));
    if (parts.size() != 4 || parts[0] != kScheme)
        return false;
    bool ok = false;
    out.iterations = parts[1].toInt(&ok);
    out.salt = QByteArray::fromHex(parts[2].toLatin1());
    out.hash = QByteArray::fromHex(parts[3].toLatin1());
    return ok && out.iterations > 0 && out.iterations <= kMaxIterations && out.salt.size() >= 8 &&
           out.hash.size() == 32;
}

// Compared in full, whatever differs first.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff = char(diff | (a[i] ^ b[i]));
    return diff == 0;
}

QByteArray randomBytes(int count) {
    QByteArray bytes(count, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), count / 4);
    return bytes;
}

} // namespace

QString hashPassword(const QString& password, int iterations) {
    const QByteArray salt = randomBytes(16);
    const QByteArray hash = pbkdf2(password.toUtf8(), salt, iterations);
    return QStringLiteral("%1:%2:%3:%4")
        .arg(kScheme)
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(hash.toHex()));
}

bool isWellFormed(const QString& storedHash) {
    Parsed p;
    return parse(storedHash, p);
}

bool verifyPassword(const QString& password, const QString& storedHash) {
    Parsed p;
    if (!parse(storedHash, p))
        return false;
    return sameBytes(pbkdf2(password.toUtf8(), p.salt, p.iterations), p.hash);
}

LoginChecker::LoginChecker(QString storedHash, Limits limits)
    : m_storedHash(std::move(storedHash)), m_limits(limits), m_key(randomBytes(32)) {}

QByteArray LoginChecker::digest(const QString& password) const {
    return QMessageAuthenticationCode::hash(password.toUtf8(), m_key, QCryptographicHash::Sha256);
}

qint64 LoginChecker::now() const {
    if (m_msNow)
        return m_msNow();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

bool LoginChecker::remembered(const QByteArray& digest) const {
    return !m_verified.isEmpty() && sameBytes(digest, m_verified);
}

bool LoginChecker::throttled(const QString& key, qint64 now) {
    const auto it = m_failures.constFind(key);
    return it != m_failures.constEnd() && now - it->since < m_limits.failureWindowMs &&
           it->count >= m_limits.failureLimit;
}

void LoginChecker::failed(const QString& key, qint64 now) {
    // The table stays small: a flood from many addresses drops the ones whose window has passed.
    if (m_failures.size() >= 4096) {
        for (auto it = m_failures.begin(); it != m_failures.end();)
            it = now - it->since >= m_limits.failureWindowMs ? m_failures.erase(it) : ++it;
        if (m_failures.size() >= 4096)
            m_failures.clear();
    }
    Failures& f = m_failures[key];
    if (now - f.since >= m_limits.failureWindowMs || f.count == 0)
        f = Failures{0, now};
    ++f.count;
}

namespace {
QString failureKey(const QString& address, const QString& user) {
    return address + QLatin1Char('\n') + user.toCaseFolded();
}
} // namespace

void LoginChecker::recordFailure(const QString& address, const QString& user) {
    std::lock_guard<std::mutex> lock(m_mutex);
    failed(failureKey(address, user), now());
}

LoginChecker::Verdict LoginChecker::check(const QString& address, const QString& user,
                                          const QString& password, Clock::time_point deadline) {
    const QByteArray candidate = digest(password);
    const QString key = failureKey(address, user);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (remembered(candidate))
        return Verdict::Accepted;
    // One turn at a time, oldest ticket first: a flood queued earlier delays a bench by its
    // checks, never for good.
    const quint64 ticket = m_nextTicket++;
    m_waiting.push_back(ticket);
    const int turns = qMax(1, m_limits.concurrentChecks);
    const bool turn = m_turn.wait_until(lock, deadline, [&] {
        return remembered(candidate) || (m_running < turns && m_waiting.front() == ticket);
    });
    m_waiting.erase(std::find(m_waiting.begin(), m_waiting.end(), ticket));
    if (!turn || remembered(candidate)) {
        lock.unlock();
        m_turn.notify_all(); // the next ticket may be at the front now
        return turn ? Verdict::Accepted : Verdict::TimedOut;
    }
    ++m_running;
    ++m_checks;
    lock.unlock();
    const bool ok = m_verify(password, m_storedHash);
    lock.lock();
    --m_running;
    const qint64 at = now();
    const bool slowed = !ok && throttled(key, at);
    if (ok) {
        m_verified = candidate;
        m_failures.remove(key);
    } else {
        failed(key, at);
    }
    lock.unlock();
    // Every waiter looks again: the turn is free, and a remembered password needs none.
    m_turn.notify_all();
    if (ok)
        return Verdict::Accepted;
    if (!slowed)
        return Verdict::Refused;
    // The wrong password of a flood is answered late (not past the connection's own time-out).
    const auto penaltyEnd = Clock::now() + std::chrono::milliseconds(m_limits.penaltyMs);
    std::this_thread::sleep_until(std::min(penaltyEnd, deadline));
    return Verdict::Throttled;
}

int LoginChecker::stretchedChecks() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_checks;
}

int LoginChecker::waitingChecks() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_waiting.size());
}

QString readPasswordLine() {
    termios saved{};
    const bool tty = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        std::fprintf(stderr, "Password: ");
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    QTextStream in(stdin);
    const QString line = in.readLine();
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
    }
    return line;
}

} // namespace serverlogin
