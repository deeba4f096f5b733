#pragma once

#include "seams/AppContext.h"
#include "support/RecordingDialogs.h"
#include "support/ScriptedConnector.h"

#include <memory>

// A fresh program context with a hand-driven clock, recording dialogs and a scripted LIMS.
struct TestContext {
    TestContext() {
        ctx.setClock(clock);
        ctx.setDialogs(dialogs);
        ctx.setConnector(lims);
        ctx.ConnectionString = QStringLiteral("DSN=TEST");
        ctx.Last_Activity = ctx.now();
        ctx.endProgram = [this] {
            ++programEnds;
        };
        ctx.openUrl = [this](const QString& url) {
            openedUrls.append(url);
        };
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
    std::shared_ptr<ScriptedConnector> lims = std::make_shared<ScriptedConnector>();
    AppContext ctx;
    int programEnds = 0;
    QStringList openedUrls;
};
