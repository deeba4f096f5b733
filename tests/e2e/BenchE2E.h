#pragma once

#include "counter/SerialTestSupport.h"
#include "counter/ui/form_Action.h"
#include "db/OdbcConnector.h"
#include "db/OdbcTestSetup.h"
#include "lims/DemoSeed.h"
#include "lims/EmbeddedLims.h"
#include "lims/LimsConnectors.h"
#include "support/LimsServerProcess.h"
#include "support/TestContext.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

// The bench against the embedded LIMS (a fresh demo laboratory) and the simulated counter on a
// pseudo-terminal, with the real windows. Questions and alerts go through recording dialogs.
// Over the wire, the same laboratory is served by orvane-lims-server and reached through
// FreeTDS's ODBC driver.
struct BenchE2E {
    enum class Lims { Embedded, OverTheWire };

    explicit BenchE2E(const QStringList& simulatorOptions = {}, Lims lims = Lims::Embedded) {
        counterPath = sim.start(QStringList{"--count-time", "0.3", "--verbose"} + simulatorOptions);
        database = dir.filePath("lims.sqlite");
        // The bench never seeds a laboratory by itself: the demo laboratory is made as
        // "orvane-admin lims seed" makes it.
        QString message;
        seeded = seedDemoLims(database, false, &message);
        if (lims == Lims::OverTheWire) {
            limsReady = !OdbcTestSetup::freeTdsDriverPath().isEmpty() &&
                        OdbcTestSetup::instance().ready() && server.start(database);
            t.ctx.setConnector(std::make_shared<OdbcConnector>());
            t.ctx.setConnectionString(server.connectionString());
        } else {
            t.ctx.setConnector(connector);
            t.ctx.setConnectionString(QString::fromLatin1(kEmbeddedLimsPrefix) + database);
        }
        t.ctx.config().set("paths.working_folder", dir.path());
        t.ctx.config().set("paths.log_folder", dir.path());
        QFile settings(dir.filePath("settings.txt"));
        settings.open(QIODevice::WriteOnly);
        settings.write(("COMM_PORT;" + counterPath + ";counter\n").toUtf8());
        settings.write("INSTRUMENT_ID;PC002;instrument\n"
                       "SAMPLE_SHAKE_TIME;5;shake\n"
                       "SAMPLE_BATH_TIME;20;bath\n"
                       "MAX_RACKS_IN_BATH;3;racks\n"
                       "SAMPLES_BETWEEN_CHECKS;15;checks\n");
        settings.close();
        t.ctx.setSettingsFolder(dir.path() + "/");
    }

    // Presses the run button of every counter action window that opens, once each.
    void pressRunOnEveryCount() {
        autoRun.setInterval(20);
        QObject::connect(&autoRun, &QTimer::timeout, [this] {
            auto* window = qobject_cast<form_Action*>(QApplication::activeModalWidget());
            if (!window || window == lastRun || window->img_RunSample->tag != "STOP")
                return;
            if (!window->link.Counter_Data.contains("!REMOTE+"))
                return; // wait for the counter to take remote control
            lastRun = window;
            ++countsRun;
            window->img_RunSample_Click();
        });
        autoRun.start();
    }

    // The journal's statements that start with one of the prefixes, oldest first.
    QStringList journal(const QStringList& prefixes) {
        StatementOutcome entries = EmbeddedLims(database).journal(1000);
        QStringList found;
        for (ResultSet& rs = entries.rows; !rs.atEnd(); rs.moveNext()) {
            const QString sql = rs.text("STATEMENT");
            for (const QString& prefix : prefixes)
                if (sql.startsWith(prefix, Qt::CaseInsensitive))
                    found.append(prefix);
        }
        return found;
    }

    QString readFile(const QString& name) const {
        QFile file(dir.filePath(name));
        file.open(QIODevice::ReadOnly);
        return QString::fromLatin1(file.readAll());
    }

    QTemporaryDir dir;
    bool seeded = false;
    QString database;
    LimsServerProcess server;
    bool limsReady = true;
    SimulatedCounter sim;
    QString counterPath;
    std::shared_ptr<EmbeddedConnector> connector = std::make_shared<EmbeddedConnector>();
    TestContext t;
    QTimer autoRun;
    QPointer<form_Action> lastRun;
    int countsRun = 0;
};
