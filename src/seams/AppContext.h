#pragma once

#include "db/LimsConnector.h"
#include "seams/Clock.h"
#include "seams/Palette.h"
#include "settings/InstallConfig.h"
#include "settings/Settings.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

class Activity;
class BenchWaiter;
class Database;
class Dialogs;
class FileWriter;
class LimsConnector;

// The seams every model is handed: the clock, the dialogs, the LIMS connector and the database
// over it, the file writer, the installation's configuration and folders, the software settings,
// the status line, the login state's activity, the URL opener and the program's end. It owns
// no model and no flow's state; the program composes the models over it (app/BenchModels).
class AppContext {
public:
    AppContext();
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    Clock& clock() { return *m_clock; }
    void setClock(std::shared_ptr<Clock> clock) { m_clock = std::move(clock); }
    QDateTime now() const { return m_clock->now(); }

    Dialogs& dialogs() { return *m_dialogs; }
    void setDialogs(std::shared_ptr<Dialogs> dialogs) { m_dialogs = std::move(dialogs); }

    LimsConnector& connector() { return *m_connector; }
    void setConnector(std::shared_ptr<LimsConnector> connector) {
        m_connector = std::move(connector);
    }
    // Statements to the LIMS, with retry and error text, over the connector: each runs on the
    // LIMS thread while the interface waits through the waiter.
    Database& db();
    // The connection every statement uses: limsConnection() with the installation's login and
    // command time-outs.
    ConnectionRequest limsRequest();
    // How the program waits for the LIMS thread and the disk writer.
    BenchWaiter& waiter();

    // The files the program writes (the count logs) are opened through it.
    FileWriter& files() { return *m_files; }
    const std::shared_ptr<FileWriter>& sharedFiles() const { return m_files; }
    void setFiles(std::shared_ptr<FileWriter> files) { m_files = std::move(files); }

    // The login state's activity. The login session installs itself; until then (and in tools
    // without one) the state is only kept.
    Activity& activity() { return m_activity ? *m_activity : *m_keptActivity; }
    void setActivity(Activity* activity) { m_activity = activity; }
    void touch();

    // Opens a web address (work instructions); the program uses the desktop's URL opener.
    void openUrl(const QString& url) const {
        if (m_openUrl)
            m_openUrl(url);
    }
    void setUrlOpener(std::function<void(const QString&)> opener) { m_openUrl = std::move(opener); }
    // Ends the program; tests replace it so that the test process goes on.
    void endProgram() const {
        if (m_endProgram)
            m_endProgram();
    }
    void setProgramEnd(std::function<void()> end) { m_endProgram = std::move(end); }

    // Installation values (connection, folders, document server, image share).
    InstallConfig& config() { return m_config; }
    void setConfig(InstallConfig config) { m_config = std::move(config); }
    // The connection string used when none is set: the embedded LIMS's database file.
    QString fallbackConnectionString() const;
    // The LIMS connection every statement uses, resolved here and nowhere else: the connection
    // string set, else the installation's (InstallConfig::effectiveLimsConnection).
    QString limsConnection();
    void setConnectionString(const QString& connection) { m_connectionString = connection; }
    // The folder of the settings file and the folder of the bench's pictures, as the test
    // window resolved them from the installation (with a trailing slash, or empty).
    QString settingsFolder() const { return m_settingsFolder; }
    void setSettingsFolder(const QString& folder) { m_settingsFolder = folder; }
    QString imageFolder() const { return m_imageFolder; }
    void setImageFolder(const QString& folder) { m_imageFolder = folder; }

    // The software settings, loaded by the rack from the settings file.
    SettingsCollection& settings() { return m_settings; }

    // The program's diagnostic switch (the test window's debug box): messages instead of log
    // files, and statements shown before they are sent.
    bool debugMode() const { return m_debugMode; }
    void setDebugMode(bool on) { m_debugMode = on; }

    // The house colours every window draws with.
    Palette& palette() { return m_palette; }
    void Init_Colours() { m_palette.Init_Colours(); }

    // The status line of the header bar (Show_Message writes it, the header shows it).
    QString statusText() const { return m_statusText; }
    void setStatusText(const QString& text);
    void setStatusListener(std::function<void(const QString&)> listener) {
        m_statusListener = std::move(listener);
    }

private:
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<Dialogs> m_dialogs;
    std::shared_ptr<LimsConnector> m_connector;
    std::shared_ptr<FileWriter> m_files;
    std::unique_ptr<BenchWaiter> m_waiter;
    std::shared_ptr<Database> m_db;
    std::unique_ptr<Activity> m_keptActivity;
    Activity* m_activity = nullptr;
    std::function<void(const QString&)> m_openUrl;
    std::function<void()> m_endProgram;
    InstallConfig m_config;
    QString m_connectionString;
    QString m_settingsFolder;
    QString m_imageFolder;
    SettingsCollection m_settings;
    bool m_debugMode = false;
    Palette m_palette;
    QString m_statusText;
    std::function<void(const QString&)> m_statusListener;
};
