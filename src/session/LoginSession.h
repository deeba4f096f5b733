#pragma once

#include "racks/RackSession.h"

class AppContext;

// The login state's part in leaving the rack and the program.
class LoginSession : public RackLogin {
public:
    explicit LoginSession(AppContext& ctx) : m_ctx(ctx) {}

    void Reset_Search_Globals() override;
    // Puts the counter back into local mode and ends the program.
    void App_Exit() override;

private:
    AppContext& m_ctx;
};
