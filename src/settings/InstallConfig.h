#pragma once

#include <QMap>
#include <QString>

// Installation values that do not belong in "settings.txt": the LIMS connection (its text holds
// ";" and a password), folders, the document server and the image share.
//
// Read from a small file of "key = value" lines ("#" starts a comment line), found at the path in
// ORVANE_CONFIG or as "orvane.conf" in the working folder. ORVANE_LIMS_CONNECTION, when set,
// overrides lims.connection so that a password need not be written to disk.
class InstallConfig {
public:
    static InstallConfig load();
    static InstallConfig fromFile(const QString& path);
    static InstallConfig fromText(const QString& text);

    QString value(const QString& key, const QString& defaultValue = QString()) const;
    void set(const QString& key, const QString& value) { m_values.insert(key, value); }
    bool contains(const QString& key) const { return m_values.contains(key); }

    // The ODBC connection string of the LIMS; empty selects the embedded LIMS.
    QString limsConnection() const { return value(QStringLiteral("lims.connection")); }
    // The embedded LIMS's database file.
    QString embeddedDatabase() const;
    // A connection string with its password replaced, for anything shown or printed.
    static QString maskedConnectionString(const QString& connectionString);

    QString sourcePath() const { return m_sourcePath; }

private:
    QMap<QString, QString> m_values;
    QString m_sourcePath;
};
