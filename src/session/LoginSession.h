#pragma once

#include "racks/RackSession.h"
#include "seams/Activity.h"

#include <QDateTime>
#include <QString>

class AppContext;
class Batch;
class CounterLink;
class Employee;
class Rack;
struct BenchStation;
struct CountRun;

// The login state and its part in leaving the rack and the program. It installs itself as the
// context's activity, so that every touch and modal wait reaches it.
class LoginSession : public RackLogin, public Activity {
public:
    LoginSession(AppContext& ctx, Employee& employee, Rack& rack, Batch& batch,
                 BenchStation& station, CountRun& run, CounterLink& counterLink);
    ~LoginSession() override;
    LoginSession(const LoginSession&) = delete;
    LoginSession& operator=(const LoginSession&) = delete;

    // "IDLE", "LOGIN", "ACTIVE" or "HIBERNATE".
    QString App_State = QStringLiteral("IDLE");
    QDateTime Last_Activity;

    QString state() const override { return App_State; }
    void setState(const QString& state) override { App_State = state; }
    void touch() override;

    // The station's selection, the count's task and the batch are forgotten.
    void Reset_Search_Globals() override;
    // Checks a password. When another technician logs in, the rack this bench holds is handed
    // back in the name of the one before and taken for the new one.
    bool Login(const QString& password);
    // Releases the rack this bench holds, puts the counter back into local mode and ends the
    // program. A release that fails is shown once and the program ends all the same.
    void App_Exit() override;
    // Ends the program at once, without touching the counter, once the rack this bench holds
    // is released (the login window's Exit).
    void End_Program();

private:
    AppContext& m_ctx;
    Employee& m_employee;
    Rack& m_rack;
    Batch& m_batch;
    BenchStation& m_station;
    CountRun& m_run;
    CounterLink& m_counterLink;
};
