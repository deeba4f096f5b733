#include "session/LoginSession.h"

#include "counter/CommPort.h"
#include "racks/Rack.h"
#include "results/Batch.h"
#include "seams/AppContext.h"
#include "settings/SoftwareSettings.h"

void LoginSession::Reset_Search_Globals() {
    m_ctx.Test_Group.clear();
    m_ctx.Current_Task.clear();
    m_ctx.Instrument_Id.clear();
    m_ctx.batch().Batch_Id = QVariant();
}

void LoginSession::App_Exit() {
    // A missing setting or port changes nothing.
    const std::optional<QString> port =
        Setting_Value(m_ctx.rack().Settings, QStringLiteral("COMM_PORT"));
    if (port)
        releaseCounterRemote(commPortName(*port));
    if (m_ctx.endProgram)
        m_ctx.endProgram();
}
