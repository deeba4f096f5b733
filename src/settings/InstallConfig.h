#pragma once

#include "db/Waiting.h"

#include <QMap>
#include <QString>
#include <vector>

// Prefix of a connection string that selects the embedded LIMS; the rest is the file path.
inline constexpr const char* kEmbeddedLimsPrefix = "Driver={Orvane Embedded LIMS};Database=";

// Installation values that do not belong in "settings.txt": the LIMS connection (its text holds
// ";" and a password), folders, the document server and the image share.
//
// Read from a small file of "key = value" lines ("#" starts a comment line). The file is the one
// given on the command line, else the path in ORVANE_CONFIG, else "orvane.conf" in the working
// folder when it exists, else the system file (/etc/orvane/orvane.conf) when it exists; with
// none of them the defaults apply. ORVANE_LIMS_CONNECTION, when set, overrides lims.connection so
// that a password need not be written to disk. lims.password_file names a file, readable by the
// bench's user alone, whose first line is the LIMS password: load() puts it into the connection
// string, so that neither the installation file nor an environment holds it and every program
// that reads the installation file logs in alike.
class InstallConfig {
public:
    // Where the installation file is looked for, and how it was chosen.
    struct Location {
        QString path;   // empty when no file was named and none exists
        QString reason; // "--config", "ORVANE_CONFIG", "working folder", "system file", "none"
    };
    static Location locate(const QString& explicitPath = QString());

    // Loads the located file. A file that was named or found but cannot be read leaves the
    // defaults and sets error (when given) to a message naming the file and the reason.
    static InstallConfig load(const QString& explicitPath = QString(), QString* error = nullptr);
    // The file's values; an unreadable file gives the defaults and sets error.
    static InstallConfig fromFile(const QString& path, QString* error = nullptr);
    static InstallConfig fromText(const QString& text);

    QString value(const QString& key, const QString& defaultValue = QString()) const;
    void set(const QString& key, const QString& value) { m_values.insert(key, value); }
    bool contains(const QString& key) const { return m_values.contains(key); }

    // The LIMS password from lims.password_file: the file's first line, its line end left out.
    // Returns why it cannot be used ("" when it can): unreadable, empty, or open to every user.
    static QString readPasswordFile(const QString& path, QString* password);
    // The connection string with its password set to password (any PWD or PASSWORD before it
    // removed).
    static QString withPassword(const QString& connectionString, const QString& password);

    // The ODBC connection string of the LIMS; empty selects the embedded LIMS.
    QString limsConnection() const { return value(QStringLiteral("lims.connection")); }
    // The embedded LIMS's database file.
    QString embeddedDatabase() const;
    // The connection the program uses: lims.connection, else the embedded LIMS's file.
    QString effectiveLimsConnection() const;
    // A connection string with its password replaced, for anything shown or printed.
    static QString maskedConnectionString(const QString& connectionString);

    QString sourcePath() const { return m_sourcePath; }

    // A whole number of the file within [low, high]; the default when the key is absent or its
    // value is not such a number (valid, when given, tells which).
    int number(const QString& key, int defaultValue, int low, int high,
               bool* valid = nullptr) const;
    // The keys read as whole numbers, with their defaults and ranges (orvane-admin check judges
    // them by the same table).
    struct NumberKey {
        const char* key;
        int defaultValue;
        int low;
        int high;
    };
    static const std::vector<NumberKey>& numberKeys();
    int number(const NumberKey& key, bool* valid = nullptr) const {
        return number(QString::fromLatin1(key.key), key.defaultValue, key.low, key.high, valid);
    }
    // The LIMS connection's login time-out (lims.login_timeout) and statement time-out
    // (lims.command_timeout), in seconds.
    int limsLoginTimeout() const;
    int limsCommandTimeout() const;
    // How long the bench waits for the LIMS or the disk before it shows the wait window
    // (wait.show_after_ms), offers to stop waiting (wait.offer_stop_after) and stops waiting
    // (wait.limit).
    WaitBounds waitBounds() const;

    // The bench's working folder (its settings file) and picture folder, each with a trailing
    // slash; the debug folders when the bench runs in debug mode. Unset folders default to
    // current, or the program's current folder.
    struct BenchFolders {
        QString working;
        QString pictures;
    };
    BenchFolders benchFolders(bool debugMode, const QString& current = QString()) const;

private:
    QMap<QString, QString> m_values;
    QString m_sourcePath;
};
