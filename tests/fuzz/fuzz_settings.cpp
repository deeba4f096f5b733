// The settings file and "orvane.conf" readers and the connection-string masking.
//
// Input: the first byte chooses the reader; the rest is the file's text.

#include "FuzzSupport.h"

#include "db/ConnectionString.h"
#include "settings/InstallConfig.h"
#include "settings/Settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

namespace {

QTemporaryDir* folder() {
    static QTemporaryDir* dir = new QTemporaryDir();
    return dir;
}

void readSettingsFile(const QByteArray& bytes) {
    const QString path = folder()->filePath(QStringLiteral("settings.txt"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        file.write(bytes);
    }
    SettingsCollection settings;
    Load_Settings_File(folder()->path() + QLatin1Char('/'), settings);
    for (int i = 0; i < settings.count(); ++i)
        (void)settings.value(settings.at(i).Setting);
}

// Masking as a property: the masked text, read again with the same parser, holds no password
// value (each password attribute reads "****", no password piece stands anywhere else), no
// password value of the original survives, and masking it again changes nothing.
void checkMasked(const QString& connection) {
    const QString masked = InstallConfig::maskedConnectionString(connection);
    for (const connstr::Attribute& a : connstr::attributes(masked)) {
        if (connstr::isPasswordKey(a.key) && a.value != QLatin1String("****"))
            __builtin_trap();
    }
    if (connstr::maskedInText(masked) != masked)
        __builtin_trap();
    if (InstallConfig::maskedConnectionString(masked) != masked)
        __builtin_trap();
    for (const connstr::Attribute& a : connstr::attributes(connection)) {
        // A value found nowhere else in the text, long enough not to match by chance.
        if (connstr::isPasswordKey(a.key) && a.value.size() >= 4 &&
            connection.count(a.value) == 1 && masked.contains(a.value))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0:
        readSettingsFile(bytes);
        break;
    case 1: {
        const InstallConfig config = InstallConfig::fromText(QString::fromUtf8(bytes));
        (void)config.embeddedDatabase();
        checkMasked(config.limsConnection());
        break;
    }
    default:
        checkMasked(QString::fromUtf8(bytes));
        break;
    }
    return 0;
}
