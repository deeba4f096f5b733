#pragma once

#include "LimsFile.h"
#include "LinkCutProxy.h"
#include "LoadBench.h"
#include "LoadCheck.h"
#include "LoadRun.h"
#include "LoadServer.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <vector>

// The end of a load run: the benches' records put together, the checks of the LIMS file, the
// verdict and the report.
namespace limsload {

// The records of the benches that finished, together.
struct RunTally {
    std::array<std::vector<qint64>, kKindCount> micros;
    std::array<std::array<int, 4>, kKindCount> verdicts{};
    std::vector<qint64> allMicros;
    std::array<int, 4> allVerdicts{};
    QHash<QString, int> errors;
    std::vector<SaveRecord> saves;
    std::vector<WriteRecord> writes;
    std::vector<RackHold> holds;
    int samples = 0, retried = 0, noFreeRack = 0, logins = 0, outOfWork = 0, loginFailed = 0;
    std::vector<qint64> loginMicros;
    QString setupError;
};

RunTally tallyBenches(const std::vector<std::unique_ptr<Bench>>& benches);

// What the run itself left for the report, besides the benches' records.
struct RunFacts {
    qint64 ranFor = 0; // nanoseconds, from the start gate to the stop
    QString labText;   // the laboratory's size, for the heading; empty without the LIMS file
    bool checkLims = false;
    LimsBaseline baseline;
    int stuck = 0; // benches still waiting for an answer after the grace
    qint64 serverDiedAt = -1;
    QString probeError; // the fresh connection's error after the run
    bool serverStoppedBadly = false;
    std::vector<LinkCutProxy::CutRecord> cuts;
};

struct RunReport {
    QString text;       // Markdown, for standard output
    QStringList faults; // what failed the run; empty when it passed
};

// Reads the LIMS file for its checks when the run allows it, then writes the figures, the checks
// and the verdict.
RunReport reportRun(const LoadConfig& config, const RunTally& tally, const RunFacts& run,
                    const ServerProcess& server);

} // namespace limsload
