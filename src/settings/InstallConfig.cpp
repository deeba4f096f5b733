#include "settings/InstallConfig.h"

#include "db/ConnectionString.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

InstallConfig InstallConfig::fromText(const QString& text) {
    InstallConfig config;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        config.m_values.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return config;
}

InstallConfig InstallConfig::fromFile(const QString& path) {
    QFile file(path);
    InstallConfig config;
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        config = fromText(QTextStream(&file).readAll());
    config.m_sourcePath = path;
    return config;
}

InstallConfig InstallConfig::load() {
    QString path = qEnvironmentVariable("ORVANE_CONFIG");
    if (path.isEmpty())
        path = QDir::current().filePath(QStringLiteral("orvane.conf"));
    InstallConfig config = fromFile(path);
    if (qEnvironmentVariableIsSet("ORVANE_LIMS_CONNECTION"))
        config.set(QStringLiteral("lims.connection"),
                   qEnvironmentVariable("ORVANE_LIMS_CONNECTION"));
    return config;
}

QString InstallConfig::value(const QString& key, const QString& defaultValue) const {
    return m_values.value(key, defaultValue);
}

QString InstallConfig::embeddedDatabase() const {
    const QString path = value(QStringLiteral("lims.embedded_database"));
    return path.isEmpty() ? QDir::current().filePath(QStringLiteral("orvane-lims.sqlite")) : path;
}

QString InstallConfig::maskedConnectionString(const QString& connectionString) {
    return connstr::masked(connectionString);
}
