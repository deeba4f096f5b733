#pragma once

#include "racks/RackSession.h"
#include "seams/Activity.h"

#include <QDateTime>
#include <QString>

class AppContext;
class Batch;
class Rack;
struct BenchStation;
struct CountRun;

// The login state and its part in leaving the rack and the program. It installs itself as the
// context's activity, so that every touch and modal wait reaches it.
class LoginSession : public RackLogin, public Activity {
public:
    LoginSession(AppContext& ctx, Rack& rack, Batch& batch, BenchStation& station, CountRun& run);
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
    // Puts the counter back into local mode and ends the program.
    void App_Exit() override;

private:
    AppContext& m_ctx;
    Rack& m_rack;
    Batch& m_batch;
    BenchStation& m_station;
    CountRun& m_run;
};
