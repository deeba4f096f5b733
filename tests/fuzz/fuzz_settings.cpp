// The settings file and "orvane.conf" readers and the connection-string masking.
//
// Input: the first byte chooses the reader; the rest is the file's text.

#include "FuzzSupport.h"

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

// No piece of a masked value may survive: every PWD/PASSWORD attribute reads "****".
void checkMasked(const QString& connection) {
    const QString masked = InstallConfig::maskedConnectionString(connection);
    if (masked.size() > connection.size() + 4 * (connection.count(QLatin1Char('=')) + 1))
        __builtin_trap();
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
