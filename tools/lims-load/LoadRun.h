#pragma once

#include "LinkCutProxy.h"
#include "LoadOptions.h"

#include <QString>
#include <QStringList>
#include <vector>

// A load run: simulated benches against the training LIMS server, the faults put in their way,
// the figures and the checks of the LIMS afterwards.
namespace limsload {

struct LoadConfig {
    QString label;
    int benches = 20;
    double pace = 1.0; // 0: full speed
    qint64 durationMs = 60000;
    int samplesPerRack = 10;
    quint32 seed = 1;
    // After the duration, how long the benches may take to finish their sample and release
    // their rack before the LIMS counts as no longer answering.
    qint64 graceMs = 60000;

    // The server.
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 1433;
    QString user;
    QString password; // never printed
    QString driver = QStringLiteral("FreeTDS");

    // The embedded LIMS file behind it: the bench technicians are added to it, and it is read
    // for the checks. Empty: the checks of the LIMS are left out.
    QString database;
    // Start orvane-lims-server on the database with a fresh login of its own.
    bool startServer = false;
    QString serverProgram;
    // Seed a fresh laboratory into the database first: the demo plus this many outstanding
    // particle counts (-1: use the file as it is).
    int seedScale = -1;
    // The server's control file, for the fault schedule (the tool's own with startServer).
    QString controlFile;
    QString faultText;
    std::vector<FaultStep> faults;

    // Link cuts through the loopback proxy.
    QString cutText;
    std::vector<LinkCutProxy::Cut> cutKinds;
    QStringList cutTargets;
    QString cutTargetText;
    double cutProbability = 1.0;
    int cutTimes = -1;
};

// Runs the load and prints the figures and the checks on standard output, progress on standard
// error. Exit status: 0 when every check passed, 1 when one found a fault (or the server died),
// 2 when the run could not be set up.
int runLoad(const LoadConfig& config);

} // namespace limsload
