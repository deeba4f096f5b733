// A load run from start to end: the laboratory seeded and its technicians added, the server
// started, the link-cutting proxy put in the benches' way, the benches run for the duration with
// the server faults on schedule, the server probed afterwards, then the report and exit status.
#include "LoadRun.h"

#include "LimsFile.h"
#include "LoadBench.h"
#include "LoadServer.h"
#include "LoadVerdict.h"
#include "ServerLogin.h"

#include "app/BenchModels.h"
#include "db/OdbcConnector.h"
#include "lims/DemoSeed.h"
#include "lims/ScaleSeed.h"
#include "racks/Rack.h"
#include "seams/AppContext.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>

namespace limsload {

namespace {

void say(const QString& text) {
    std::fprintf(stderr, "orvane-lims-load: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

void out(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
}

bool writeFile(const QString& path, const QString& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(text.toUtf8()) >= 0;
}

} // namespace

int runLoad(const LoadConfig& given) {
    LoadConfig config = given;
    QTemporaryDir work;
    if (!work.isValid()) {
        say(QStringLiteral("cannot make a temporary folder"));
        return 2;
    }
    // An empty folder: the benches read no settings.txt of whoever runs the tool.
    const QString settingsFolder = work.path() + QLatin1Char('/');

    // The laboratory.
    const bool checkLims = !config.database.isEmpty();
    if (config.seedScale >= 0) {
        QString message;
        say(QStringLiteral("seeding a fresh laboratory into %1 ...").arg(config.database));
        const bool seeded =
            config.seedScale == 0
                ? seedDemoLims(config.database, true, &message)
                : seedScaleLims(config.database, true,
                                ScaleSize{config.seedScale, config.seedScale * 10}, &message);
        if (!seeded) {
            say(message);
            return 2;
        }
    }
    LimsBaseline baseline;
    QString labText;
    if (checkLims) {
        QString error;
        if (!addBenchEmployees(config.database, config.benches, &error)) {
            say(QStringLiteral("cannot add the benches' technicians: ") + error);
            return 2;
        }
        const std::optional<LimsBaseline> before = readBaseline(config.database, &error);
        const auto outstanding = countOutstanding(config.database, &error);
        if (!before || !outstanding) {
            say(QStringLiteral("cannot read the LIMS file: ") + error);
            return 2;
        }
        baseline = *before;
        labText = QStringLiteral("; laboratory: %1 outstanding particle counts in %2 racks")
                      .arg(outstanding->first)
                      .arg(outstanding->second);
    }

    // The server.
    ServerProcess server;
    QString serverLog;
    if (config.startServer) {
        config.user = QStringLiteral("load");
        // A fresh login for this run only; the server keeps its hash, the tool the password.
        config.password = QString::number(QRandomGenerator::system()->generate64(), 16) +
                          QString::number(QRandomGenerator::system()->generate64(), 16);
        config.controlFile = work.filePath(QStringLiteral("faults.conf"));
        writeFile(config.controlFile, QString());
        const QString serverConfig = work.filePath(QStringLiteral("lims-server.conf"));
        writeFile(serverConfig,
                  QStringLiteral("database = %1\nlisten = 127.0.0.1\nuser = %2\npassword_hash = "
                                 "%3\ncontrol = %4\n")
                      .arg(QFileInfo(config.database).absoluteFilePath(), config.user,
                           serverlogin::hashPassword(config.password), config.controlFile));
        const QString program =
            config.serverProgram.isEmpty() ? defaultServerProgram() : config.serverProgram;
        if (program.isEmpty()) {
            say(QStringLiteral("orvane-lims-server not found: name it with --server-program"));
            return 2;
        }
        serverLog = work.filePath(QStringLiteral("server.log"));
        quint16 port = 0;
        QString error;
        if (!server.start(program,
                          {QStringLiteral("--config"), serverConfig, QStringLiteral("--port"),
                           QStringLiteral("0")},
                          serverLog, &port, &error)) {
            say(error);
            return 2;
        }
        config.host = QStringLiteral("127.0.0.1");
        config.port = port;
        say(QStringLiteral("server started on 127.0.0.1:%1").arg(port));
    }

    // The link cuts, between the benches and the server.
    std::unique_ptr<LinkCutProxy> proxy;
    QString benchHost = config.host;
    quint16 benchPort = config.port;
    if (!config.cutKinds.empty()) {
        proxy = std::make_unique<LinkCutProxy>(config.host, config.port, config.seed);
        QString error;
        if (!proxy->start(&error)) {
            say(QStringLiteral("the link-cutting proxy did not start: ") + error);
            return 2;
        }
        for (const LinkCutProxy::Rule& rule :
             cutRules(config.cutKinds, config.cutTargets, config.cutProbability, config.cutTimes))
            proxy->addRule(rule);
        benchHost = QStringLiteral("127.0.0.1");
        benchPort = proxy->port();
    }
    const QString benchConnection = connectionString(config, benchHost, benchPort);

    // The run.
    say(QStringLiteral("%1 benches for %2 s ...")
            .arg(config.benches)
            .arg(config.durationMs / 1000.0));
    RunClock clock;
    StartGate gate;
    StopSignal stop;
    Progress progress;
    std::vector<std::unique_ptr<Bench>> benches;
    std::vector<std::thread> threads;
    for (int i = 0; i < config.benches; ++i) {
        benches.push_back(std::make_unique<Bench>(i, config, benchConnection, settingsFolder, clock,
                                                  gate, stop, progress));
        Bench* bench = benches.back().get();
        threads.emplace_back([bench] { bench->run(); });
    }
    if (!gate.waitArrived(config.benches, SteadyClock::now() + std::chrono::seconds(120))) {
        say(QStringLiteral("not every bench logged in within 120 s; starting anyway"));
    } else if (std::all_of(benches.begin(), benches.end(), [](const std::unique_ptr<Bench>& b) {
                   return b->result.loginMicros < 0;
               })) {
        // Nothing to measure: a wrong login, address or driver.
        stop.stop();
        gate.open();
        for (std::thread& t : threads)
            t.join();
        say(QStringLiteral("no bench could log in: ") + benches.front()->result.loginError);
        return 2;
    }
    clock.restart();
    gate.open();
    const auto allFinished = [&] {
        return std::all_of(benches.begin(), benches.end(),
                           [](const std::unique_ptr<Bench>& b) { return b->finished.load(); });
    };
    QStringList serverFaultsApplied;
    std::size_t nextFault = 0;
    qint64 nextProgress = 5'000'000'000;
    qint64 serverDiedAt = -1;
    const qint64 end = config.durationMs * 1'000'000;
    const auto watch = [&] {
        if (server.started() && serverDiedAt < 0 && !server.running())
            serverDiedAt = clock.now();
    };
    while (clock.now() < end) {
        const qint64 now = clock.now();
        while (nextFault < config.faults.size() &&
               config.faults[nextFault].atMs * 1'000'000 <= now) {
            writeFile(config.controlFile, config.faults[nextFault].controlText);
            ++nextFault;
        }
        watch();
        if (serverDiedAt >= 0 || allFinished())
            break;
        if (now >= nextProgress) {
            say(QStringLiteral("%1 s: %2 samples, %3 statements, %4 not done")
                    .arg(now / 1'000'000'000)
                    .arg(progress.samples.load())
                    .arg(progress.statements.load())
                    .arg(progress.notDone.load()));
            nextProgress += 5'000'000'000;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const qint64 ranFor = clock.now();
    stop.stop();
    // The samples in the baths are finished at the benches' pace.
    const qint64 graceEnd = clock.now() + config.graceMs * 1'000'000 +
                            (config.pace > 0 ? qint64(30e9 / config.pace) : 0);
    while (!allFinished() && clock.now() < graceEnd) {
        watch();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    watch();
    int stuck = 0;
    for (std::size_t i = 0; i < benches.size(); ++i) {
        if (benches[i]->finished)
            threads[i].join();
        else
            ++stuck;
    }
    if (!config.faults.empty())
        writeFile(config.controlFile, QString());

    // Is the server still there? A fresh connection, straight to it.
    QString probeError;
    if (stuck == 0) {
        AppContext probeContext;
        probeContext.setSettingsFolder(settingsFolder);
        BenchModels probeModels(probeContext);
        OdbcConnector probe;
        ConnectionRequest request;
        request.connectionString = connectionString(config, config.host, config.port);
        request.connectionTimeoutSeconds = 20;
        const StatementOutcome outcome =
            probe.execute(request, probeModels.rack().outstandingTestsStatement(false, kTestGroup));
        for (const DbError& e : outcome.errors) {
            if (e.number != 0 && probeError.isEmpty())
                probeError = QStringLiteral("Error[%1] %2").arg(e.number).arg(e.description);
        }
    }
    std::vector<LinkCutProxy::CutRecord> cuts;
    if (proxy && stuck == 0) {
        proxy->stop();
        cuts = proxy->cuts();
    }
    bool serverStoppedBadly = false;
    if (server.started() && stuck == 0) {
        if (serverDiedAt < 0) {
            server.stop();
            serverStoppedBadly = !server.endedCleanly();
        }
    }

    // The figures, the checks and the verdict.
    const RunTally tally = tallyBenches(benches);
    const RunReport report = reportRun(config, tally,
                                       RunFacts{.ranFor = ranFor,
                                                .labText = labText,
                                                .checkLims = checkLims,
                                                .baseline = baseline,
                                                .stuck = stuck,
                                                .serverDiedAt = serverDiedAt,
                                                .probeError = probeError,
                                                .serverStoppedBadly = serverStoppedBadly,
                                                .cuts = std::move(cuts)},
                                       server);
    out(report.text);
    std::fflush(stdout);

    if (serverDiedAt >= 0 && !serverLog.isEmpty()) {
        // The server's last words, for whoever looks into it.
        QFile log(serverLog);
        if (log.open(QIODevice::ReadOnly)) {
            const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
            say(QStringLiteral("the server's last log lines:"));
            for (qsizetype i = qMax<qsizetype>(0, lines.size() - 12); i < lines.size(); ++i)
                std::fprintf(stderr, "    %s\n", lines.at(i).left(200).toLocal8Bit().constData());
        }
    }
    if (stuck > 0) {
        // Benches blocked on a LIMS that stopped answering cannot be joined: end here.
        std::fflush(stderr);
        std::_Exit(1);
    }
    for (std::thread& t : threads) {
        if (t.joinable())
            t.join();
    }
    if (!tally.setupError.isEmpty() && tally.samples == 0)
        return 2;
    return report.faults.isEmpty() ? 0 : 1;
}

} // namespace limsload