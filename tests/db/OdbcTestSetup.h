#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <dlfcn.h>
#include <sqlite3.h>

// A unixODBC set-up of our own: odbcinst.ini and odbc.ini in a temporary folder, pointed at with
// ODBCSYSINI and ODBCINI before the first ODBC call of the process (pooling off, as the bench
// wants it), with the SQLite ODBC driver and a data source "orvane_test" on a small SQLite file,
// and FreeTDS's SQL Server driver as "FreeTDS" when it is installed.
class OdbcTestSetup {
public:
    static OdbcTestSetup& instance() {
        static OdbcTestSetup setup;
        return setup;
    }
    // The SQLite ODBC driver's library, or empty when it is not installed.
    static QString driverPath() {
        for (const char* candidate :
             {"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so",
              "/usr/lib/aarch64-linux-gnu/odbc/libsqlite3odbc.so",
              "/usr/lib/odbc/libsqlite3odbc.so", "/usr/local/lib/libsqlite3odbc.so"}) {
            if (QFile::exists(QString::fromLatin1(candidate)))
                return QString::fromLatin1(candidate);
        }
        return QString();
    }
    // FreeTDS's ODBC driver (Debian package tdsodbc), or empty when it is not installed.
    static QString freeTdsDriverPath() {
        for (const char* candidate :
             {"/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so",
              "/usr/lib/aarch64-linux-gnu/odbc/libtdsodbc.so", "/usr/lib/odbc/libtdsodbc.so",
              "/usr/local/lib/libtdsodbc.so"}) {
            if (QFile::exists(QString::fromLatin1(candidate)))
                return QString::fromLatin1(candidate);
        }
        return QString();
    }
    bool ready() const { return m_ready; }
    QString folder() const { return m_dir.path(); }
    QString database() const { return m_dir.filePath(QStringLiteral("staff.sqlite")); }

private:
    OdbcTestSetup() {
        const QString driver = driverPath();
        if (driver.isEmpty() || !m_dir.isValid())
            return;
        // The SQLite driver brings unixODBC's installer library, whose cache of ini entries lives
        // as long as the library. Unloaded with the driver when the last connection closes, that
        // cache would look leaked; kept loaded, it stays reachable.
        dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
        writeFile(QStringLiteral("odbcinst.ini"),
                  QStringLiteral("[ODBC]\nPooling = No\n\n[SQLite3]\nDescription = SQLite3 ODBC "
                                 "Driver\nDriver = %1\nCPTimeout = 120\n")
                          .arg(driver) +
                      (freeTdsDriverPath().isEmpty()
                           ? QString()
                           : QStringLiteral("\n[FreeTDS]\nDescription = FreeTDS\nDriver = %1\n")
                                 .arg(freeTdsDriverPath())));
        writeFile(QStringLiteral("odbc.ini"),
                  QStringLiteral("[orvane_test]\nDriver = SQLite3\nDatabase = %1\nTimeout = 1000\n")
                      .arg(database()));
        qputenv("ODBCSYSINI", QFile::encodeName(m_dir.path()));
        qputenv("ODBCINI", QFile::encodeName(m_dir.filePath(QStringLiteral("odbc.ini"))));
        sqlite3* db = nullptr;
        if (sqlite3_open(database().toUtf8().constData(), &db) != SQLITE_OK)
            return;
        const char* script =
            "CREATE TABLE staff(EMP_NUM INTEGER, FIRSTNAME TEXT, LASTNAME TEXT, NOTE TEXT, "
            "WEIGHT REAL);"
            "INSERT INTO staff VALUES(101, 'Anna', 'Berger', NULL, 1.5);"
            "INSERT INTO staff VALUES(102, 'Zoë', 'Müller-Øst', 'paßwort ✓', NULL);";
        m_ready = sqlite3_exec(db, script, nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
    }
    void writeFile(const QString& name, const QString& text) {
        QFile file(m_dir.filePath(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::Text))
            QTextStream(&file) << text;
    }

    QTemporaryDir m_dir;
    bool m_ready = false;
};
