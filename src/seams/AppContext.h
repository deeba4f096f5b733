#pragma once

#include "seams/Clock.h"
#include "seams/Palette.h"
#include "settings/InstallConfig.h"
#include "settings/Settings.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

class Batch;
class Database;
class Dialogs;
class Employee;
class FileWriter;
class LimsConnector;
class PrtCount;
class Rack;
class RackSession;

// The program-wide values and objects that all windows share. Objects are created on first use
// and live as long as the context; tests build a fresh context each.
class AppContext {
public:
    AppContext();
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    // Login state: "IDLE", "LOGIN", "ACTIVE" or "HIBERNATE".
    QString App_State = QStringLiteral("IDLE");
    QDateTime Last_Activity;
    bool Debug_Mode = false;
    QString Test_Group;
    // What the counter counts: a lab number, "CHECK", "FLUSH", "SINGLE" or "RERUN".
    QString Current_Task;
    bool RerunRequired = false;
    bool Diluted = false;
    // TEST_DURATION of the last counter report on this bench, in seconds; 0 before the first.
    // The counter action window expects a count to take about as long.
    double lastTestDuration = 0;
    QString Settings_Folder;
    QString Instrument_Id;
    QString Image_Folder;
    QString ConnectionString;
    Palette palette;

    void Init_Colours() { palette.Init_Colours(); }
    // Marks user activity now.
    void touch() { Last_Activity = now(); }
    QDateTime now() const { return m_clock->now(); }

    // Seams.
    Clock& clock() { return *m_clock; }
    void setClock(std::shared_ptr<Clock> clock) { m_clock = std::move(clock); }
    Dialogs& dialogs() { return *m_dialogs; }
    void setDialogs(std::shared_ptr<Dialogs> dialogs) { m_dialogs = std::move(dialogs); }
    LimsConnector& connector() { return *m_connector; }
    void setConnector(std::shared_ptr<LimsConnector> connector) {
        m_connector = std::move(connector);
    }
    // The files the program writes (the count logs) are opened through it.
    FileWriter& files() { return *m_files; }
    const std::shared_ptr<FileWriter>& sharedFiles() const { return m_files; }
    void setFiles(std::shared_ptr<FileWriter> files) { m_files = std::move(files); }
    // Opens a web address (work instructions). The program uses the desktop's URL opener.
    std::function<void(const QString& url)> openUrl;
    // Ends the program; tests replace it so that the test process goes on.
    std::function<void()> endProgram;

    // Installation values (connection, folders, document server, image share).
    InstallConfig& config() { return m_config; }
    void setConfig(InstallConfig config) { m_config = std::move(config); }
    // The connection string used when none is set: the embedded LIMS's database file.
    QString fallbackConnectionString() const;
    // The LIMS connection every statement uses, resolved here and nowhere else: the connection
    // string set, else the installation's (InstallConfig::effectiveLimsConnection). Kept in
    // ConnectionString.
    QString limsConnection();

    // The status line of the header bar (Show_Message writes it, the header shows it).
    QString statusText() const { return m_statusText; }
    void setStatusText(const QString& text);
    std::function<void(const QString&)> onStatusTextChanged;

    // The software settings. The rack loads them when it is created and reaches them as
    // Rack::Settings.
    SettingsCollection& settings() { return m_settings; }

    // Program-wide objects, created on first use.
    Database& db();
    Employee& employee();
    Rack& rack();
    // The rack being worked on as the rack window shows it.
    RackSession& rackSession();
    PrtCount& prtCount();
    Batch& batch();

private:
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<Dialogs> m_dialogs;
    std::shared_ptr<LimsConnector> m_connector;
    std::shared_ptr<FileWriter> m_files;
    InstallConfig m_config;
    QString m_statusText;
    SettingsCollection m_settings;
    std::shared_ptr<Database> m_db;
    std::shared_ptr<Employee> m_employee;
    std::shared_ptr<Rack> m_rack;
    std::shared_ptr<RackSession> m_rackSession;
    std::shared_ptr<PrtCount> m_prtCount;
    std::shared_ptr<Batch> m_batch;
};
