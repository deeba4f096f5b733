#pragma once

#include "app/BenchModels.h"
#include "seams/AppContext.h"
#include "support/RecordingDialogs.h"
#include "support/ScriptedConnector.h"

#include <QTemporaryDir>
#include <memory>

// A fresh program context with a hand-driven clock, recording dialogs and a scripted LIMS, and
// the program's models composed over it as the program composes them.
struct TestContext {
    TestContext() {
        ctx.setClock(clock);
        ctx.setDialogs(dialogs);
        ctx.setConnector(lims);
        ctx.setConnectionString(QStringLiteral("DSN=TEST"));
        ctx.setProgramEnd([this] { ++programEnds; });
        ctx.setUrlOpener([this](const QString& url) { openedUrls.append(url); });
        // A folder of its own with no settings file: the working folder's settings.txt, if any,
        // is not this test's.
        ctx.setSettingsFolder(settingsDir.path() + QStringLiteral("/"));
    }

    QTemporaryDir settingsDir;

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
    std::shared_ptr<ScriptedConnector> lims = std::make_shared<ScriptedConnector>();
    AppContext ctx;
    BenchModels models{ctx};
    int programEnds = 0;
    QStringList openedUrls;
};
