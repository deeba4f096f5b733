/*
 * Reads the installation file into a flat key-to-value map and derives typed settings from it.
 * load() picks the file with locate(), parses it with fromFile and fromText, and then lets the
 * environment replace lims.connection. When lims.password_file is set and a connection exists,
 * load() also splices that file's password into the connection string. The accessors read only the
 * map and each has its own default, so a missing or unreadable file still gives usable values.
 */
#include "settings/InstallConfig.h"

#include "BuildInfo.h"
#include "db/ConnectionString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

InstallConfig InstallConfig::fromText(const QString& text) {
    InstallConfig config;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line with no "=" or one that starts with "=" has no key and is skipped; "a = b = c"
        // splits at the first "=" into key a and value "b = c", and a repeated key keeps its last
        // value.
        if (eq <= 0)
            continue;
        config.m_values.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return config;
}

InstallConfig InstallConfig::fromFile(const QString& path, QString* error) {
    QFile file(path);
    InstallConfig config;
    const QFileInfo info(path);
    if (info.isDir()) {
        if (error)
            *error = QStringLiteral("%1 is a folder, not a file").arg(path);
    } else if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        config = fromText(QTextStream(&file).readAll());
    } else if (error) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
    }
    // Set even when reading fails, so the caller can name the file.
    config.m_sourcePath = path;
    return config;
}

InstallConfig::Location InstallConfig::locate(const QString& explicitPath) {
    // A named path wins even if it does not exist; fromFile then reports why it cannot be read.
    if (!explicitPath.isEmpty())
        return {explicitPath, QStringLiteral("--config")};
    const QString fromEnvironment = qEnvironmentVariable("ORVANE_CONFIG");
    if (!fromEnvironment.isEmpty())
        return {fromEnvironment, QStringLiteral("ORVANE_CONFIG")};
    const QString local = QDir::current().filePath(QStringLiteral("orvane.conf"));
    if (QFileInfo::exists(local))
        return {local, QStringLiteral("working folder")};
    const QString system = QStringLiteral(ORVANE_SYSTEM_CONFIG);
    if (QFileInfo::exists(system))
        return {system, QStringLiteral("system file")};
    return {QString(), QStringLiteral("none")};
}

InstallConfig InstallConfig::load(const QString& explicitPath, QString* error) {
    const Location location = locate(explicitPath);
    InstallConfig config;
    if (!location.path.isEmpty())
        config = fromFile(location.path, error);
    if (qEnvironmentVariableIsSet("ORVANE_LIMS_CONNECTION"))
        config.set(QStringLiteral("lims.connection"),
                   qEnvironmentVariable("ORVANE_LIMS_CONNECTION"));
    // Read after the environment override, so a connection given by the environment also receives
    // the password.
    const QString passwordFile = config.value(QStringLiteral("lims.password_file"));
    if (!passwordFile.isEmpty() && !config.limsConnection().isEmpty()) {
        QString password;
        const QString problem = readPasswordFile(passwordFile, &password);
        if (!problem.isEmpty()) {
            // An earlier error, such as one from fromFile, is kept rather than overwritten.
            if (error && error->isEmpty())
                *error =
                    QStringLiteral("%1: its lims.password_file %2")
                        .arg(location.path.isEmpty() ? QStringLiteral("(none)") : location.path,
                             problem);
        } else {
            config.set(QStringLiteral("lims.connection"),
                       withPassword(config.limsConnection(), password));
        }
    }
    return config;
}

QString InstallConfig::readPasswordFile(const QString& path, QString* password) {
    const QFileInfo info(path);
    // Refused before opening: mode 0644 has ReadOther set and fails, while 0600 passes.
    if (info.exists() && !info.isDir() &&
        (info.permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther)))
        return QStringLiteral("%1 may be read or written by every user (chmod 0600 %1)").arg(path);
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        return QStringLiteral("%1 cannot be read: %2")
            .arg(path, info.isDir() ? QStringLiteral("it is a folder") : file.errorString());
    // The first line as it stands, blanks included: only its line end is not the password's.
    QByteArray line = file.readLine(64 * 1024);
    // Strips any mix of trailing \n and \r, so a file with CRLF line ends gives the same password.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        return QStringLiteral("%1 holds no password on its first line").arg(path);
    *password = QString::fromUtf8(line);
    return QString();
}

QString InstallConfig::withPassword(const QString& connectionString, const QString& password) {
    QStringList kept;
    // Drops attributes with empty keys and every password attribute; "Server=x;PWD=old" with
    // password a}b becomes "Server=x;PWD={a}}b};".
    for (const connstr::Attribute& attribute : connstr::attributes(connectionString))
        if (!attribute.key.isEmpty() && !connstr::isPasswordKey(attribute.key))
            kept.append(attribute.key + QLatin1Char('=') + attribute.value);
    // Braced, each "}" doubled, as ODBC reads a value that may hold ";" or "}". The ";" after it
    // is FreeTDS's due: it reads a braced value at the very end of the string with its braces.
    QString braced = password;
    braced.replace(QLatin1Char('}'), QStringLiteral("}}"));
    kept.append(QStringLiteral("PWD={") + braced + QStringLiteral("};"));
    return kept.join(QLatin1Char(';'));
}

QString InstallConfig::value(const QString& key, const QString& defaultValue) const {
    return m_values.value(key, defaultValue);
}

namespace {

QString folderWithSlash(const QString& folder) {
    // cleanPath removes any trailing slash except on the root, then one is added, so
    // "/data/bench/" and "/data/bench" both give "/data/bench/" and "/" stays "/".
    QString path = QDir::cleanPath(folder);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

} // namespace

InstallConfig::BenchFolders InstallConfig::benchFolders(bool debugMode,
                                                        const QString& current) const {
    BenchFolders folders;
    folders.working = folderWithSlash(value(QStringLiteral("paths.working_folder"),
                                            current.isEmpty() ? QDir::currentPath() : current));
    folders.pictures =
        folderWithSlash(value(QStringLiteral("paths.picture_folder"), folders.working));
    if (debugMode) {
        folders.working =
            folderWithSlash(value(QStringLiteral("paths.debug_folder"), folders.working));
        folders.pictures =
            folderWithSlash(value(QStringLiteral("paths.debug_picture_folder"), folders.pictures));
    }
    return folders;
}

QString InstallConfig::embeddedDatabase() const {
    const QString path = value(QStringLiteral("lims.embedded_database"));
    // The default is relative to the current folder at the time of the call.
    return path.isEmpty() ? QDir::current().filePath(QStringLiteral("orvane-lims.sqlite")) : path;
}

QString InstallConfig::effectiveLimsConnection() const {
    const QString connection = limsConnection();
    return connection.isEmpty() ? QString::fromLatin1(kEmbeddedLimsPrefix) + embeddedDatabase()
                                : connection;
}

QString InstallConfig::maskedConnectionString(const QString& connectionString) {
    return connstr::masked(connectionString);
}

int InstallConfig::number(const QString& key, int defaultValue, int low, int high,
                          bool* valid) const {
    // With lims.login_timeout = 0 (range 1..300) the result is the default 15 and valid is false;
    // when the key is absent the result is also 15, but valid is true.
    const QString text = value(key).trimmed();
    bool ok = false;
    const int parsed = text.toInt(&ok);
    ok = ok && parsed >= low && parsed <= high;
    if (valid)
        *valid = text.isEmpty() || ok;
    return ok ? parsed : defaultValue;
}

namespace {
// Indexes into numberKeys(), so the order must match the table.
enum NumberKeyIndex { LoginTimeout, CommandTimeout, ShowAfter, OfferStopAfter, Limit };
} // namespace

const std::vector<InstallConfig::NumberKey>& InstallConfig::numberKeys() {
    static const std::vector<NumberKey> keys{
        {"lims.login_timeout", 15, 1, 300},    {"lims.command_timeout", 20, 1, 600},
        {"wait.show_after_ms", 500, 0, 10000}, {"wait.offer_stop_after", 10, 0, 3600},
        {"wait.limit", 60, 1, 3600},
    };
    return keys;
}

int InstallConfig::limsLoginTimeout() const {
    return number(numberKeys()[LoginTimeout]);
}

int InstallConfig::limsCommandTimeout() const {
    return number(numberKeys()[CommandTimeout]);
}

WaitBounds InstallConfig::waitBounds() const {
    WaitBounds bounds;
    bounds.showAfter = std::chrono::milliseconds(number(numberKeys()[ShowAfter]));
    bounds.offerStopAfter = std::chrono::seconds(number(numberKeys()[OfferStopAfter]));
    bounds.limit = std::chrono::seconds(number(numberKeys()[Limit]));
    return bounds;
}
