/*
 * LoginSession holds the login state and registers itself as the context's activity when built. On
 * destruction it unregisters only if it is still the current activity, so a session registered in
 * the meantime is left in place. touch stamps Last_Activity with the context's clock. Login,
 * End_Program and App_Exit each deal with the held rack before their own work.
 */
#include "session/LoginSession.h"

#include "bath/TestBench.h"
#include "counter/CommPort.h"
#include "counter/CounterLink.h"
#include "employee/Employee.h"
#include "racks/Rack.h"
#include "results/Batch.h"
#include "seams/Activity.h"
#include "seams/AppContext.h"
#include "settings/BenchStation.h"
#include "settings/SoftwareSettings.h"

LoginSession::LoginSession(AppContext& ctx, Employee& employee, Rack& rack, Batch& batch,
                           BenchStation& station, CountRun& run, CounterLink& counterLink)
    : m_ctx(ctx), m_employee(employee), m_rack(rack), m_batch(batch), m_station(station),
      m_run(run), m_counterLink(counterLink) {
    // ctx.activity() is read before setActivity, so the session starts from the previous
    // activity's state.
    App_State = ctx.activity().state();
    Last_Activity = ctx.now();
    ctx.setActivity(this);
}

LoginSession::~LoginSession() {
    if (&m_ctx.activity() == this)
        m_ctx.setActivity(nullptr);
}

void LoginSession::touch() {
    Last_Activity = m_ctx.now();
}

void LoginSession::Reset_Search_Globals() {
    m_station.Test_Group.clear();
    m_run.Current_Task.clear();
    m_station.Instrument_Id.clear();
    m_batch.Batch_Id = QVariant();
}

bool LoginSession::Login(const QString& password) {
    if (!m_employee.Login(password))
        return false;
    // Short-circuit order matters here: the rack is released only when this bench holds it for a
    // different employee number than the one just logged in. It is marked GET only if that release
    // succeeds and the rack has an id.
    if (m_rack.heldHere() && m_rack.heldBy() != m_employee.Emp_Num && m_rack.releaseHeld() &&
        !m_rack.Rack_id.isEmpty())
        m_rack.Rack_Status_Update(QStringLiteral("GET"));
    return true;
}

void LoginSession::End_Program() {
    m_rack.releaseHeld();
    m_ctx.endProgram();
}

void LoginSession::App_Exit() {
    m_rack.releaseHeld();
    // A missing setting or port changes nothing.
    const std::optional<QString> port = Setting_Value(m_rack.Settings, QStringLiteral("COMM_PORT"));
    // The session's port is closed first, as the exit routine closes its port before it opens
    // it anew for the release.
    m_counterLink.closePort();
    // closePort always runs, even with no port setting, so the session's connection is shut before
    // the program ends.
    if (port)
        releaseCounterRemote(commPortName(*port));
    m_ctx.endProgram();
}
