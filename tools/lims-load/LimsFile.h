#pragma once

#include "LoadCheck.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

// The load tool's reading of the embedded LIMS file behind the training server: where its
// tables stood before the load, and what they hold afterwards. Opened read-only, so a server
// still running is never disturbed; the employees of the simulated benches are the one thing
// written, before the load.
namespace limsload {

// The simulated benches' technicians: bench k (from 0) is employee kFirstEmployee + k.
constexpr int kFirstEmployee = 9001;
constexpr int kMaxBenches = 500;

// Adds the technicians of count benches (those missing), so that each bench acquires racks in
// a name of its own. Answers false with the reason.
bool addBenchEmployees(const QString& path, int count, QString* error);

struct LimsBaseline {
    qlonglong journalId = 0; // the newest journal entry before the load
    qlonglong resultId = 0;  // the newest particle-count row before the load
};
std::optional<LimsBaseline> readBaseline(const QString& path, QString* error);

struct LimsState {
    // Particle-count rows stored since the baseline, per sample run the benches saved.
    QHash<LabRun, StoredCount> saves;
    // Statements received since the baseline (the journal), by text.
    QHash<QString, int> received;
    // False when the journal no longer reaches back to the baseline (it keeps its newest
    // entries only): then the resend check is left out.
    bool journalComplete = true;
    // Open bath batches per instrument, and bath rows per sample, of the benches' instruments.
    QHash<QString, int> openBathBatches;
    QHash<QString, int> bathRows;
    // Racks held by a bench's technician (bench index from 0).
    std::vector<HeldRack> heldRacks;
    // Outstanding particle-count tests in all.
    int outstandingTests = 0;
};
std::optional<LimsState> readLimsState(const QString& path, const QList<LabRun>& runs,
                                       const QStringList& instruments, int benches,
                                       const LimsBaseline& baseline, QString* error);

// Outstanding particle-count tests and racks holding them, for the run's title.
std::optional<std::pair<int, int>> countOutstanding(const QString& path, QString* error);

} // namespace limsload
