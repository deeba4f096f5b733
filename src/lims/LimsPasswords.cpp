#include "lims/LimsPasswords.h"

#include <QByteArray>
#include <crypt.h>
#include <memory>

namespace limspasswords {

namespace {
// yescrypt's cost factor (libxcrypt's scale, 1 to 11): 3 takes about 16 MiB and tens of
// milliseconds, once per login.
constexpr unsigned long kCost = 3;
const QString kPrefix = QStringLiteral("$y$");
} // namespace

QString newSetting() {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // No entropy given: libxcrypt takes it from the system's random source.
    if (!crypt_gensalt_rn(kPrefix.toLatin1().constData(), kCost, nullptr, 0, setting,
                          int(sizeof setting)))
        return {};
    return QString::fromLatin1(setting);
}

QString hash(const QString& password, const QString& setting) {
    if (!setting.startsWith(kPrefix))
        return {};
    auto data = std::make_unique<crypt_data>();
    QByteArray secret = password.toUtf8();
    const char* result = crypt_r(secret.constData(), setting.toLatin1().constData(), data.get());
    secret.fill('\0');
    // A failure answers a text starting with '*', never a hash.
    const QString out = result && result[0] == '$' ? QString::fromLatin1(result) : QString();
    explicit_bzero(data.get(), sizeof(crypt_data));
    return out;
}

bool isSlow(const QString& stored) {
    return stored.startsWith(kPrefix);
}

QString settingOf(const QString& stored) {
    const qsizetype last = stored.lastIndexOf(QLatin1Char('$'));
    return isSlow(stored) && last > kPrefix.size() ? stored.left(last) : QString();
}

bool sameHash(const QString& a, const QString& b) {
    if (a.size() != b.size())
        return false;
    char16_t diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= char16_t(a.at(i).unicode() ^ b.at(i).unicode());
    return diff == 0;
}

} // namespace limspasswords
