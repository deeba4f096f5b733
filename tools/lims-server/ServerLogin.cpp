#include "ServerLogin.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStringList>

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

} // namespace

QString hashPassword(const QString& password, int iterations) {
    QByteArray salt(16, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), 4);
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
    const QByteArray candidate = pbkdf2(password.toUtf8(), p.salt, p.iterations);
    // Compared in full, whatever differs first.
    char diff = 0;
    for (qsizetype i = 0; i < candidate.size(); ++i)
        diff = char(diff | (candidate[i] ^ p.hash[i]));
    return diff == 0;
}

} // namespace serverlogin
