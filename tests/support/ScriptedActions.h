#pragma once

#include "bath/TestBench.h"

#include <QQueue>
#include <QStringList>
#include <functional>

// Hands back scripted counter-window outcomes and records what each count was for.
class ScriptedActions : public ActionRunner {
public:
    ActionOutcome runAction(const QString& labNumber, int bathIndex, const CountRun& run) override {
        asked.append(labNumber);
        indexes.append(bathIndex);
        expectedSeconds.append(run.lastTestDuration);
        if (whileOpen)
            whileOpen();
        const ActionOutcome outcome = outcomes.isEmpty() ? ActionOutcome{} : outcomes.dequeue();
        // A window whose dilution was touched also leaves it in the bench's run, as a window
        // writing into shared state would.
        if (runDiluted && outcome.diluted)
            *runDiluted = true;
        return outcome;
    }
    void count(const QString& report, bool diluted = false, const QStringList& strayReports = {}) {
        outcomes.enqueue(ActionOutcome{QStringLiteral("COUNT"), report, diluted, strayReports});
    }
    void close() { outcomes.enqueue(ActionOutcome{}); }
    void remove() { outcomes.enqueue(ActionOutcome{QStringLiteral("REMOVE"), QString()}); }

    // Runs while the (scripted) window is open, before its outcome is handed back.
    std::function<void()> whileOpen;
    QQueue<ActionOutcome> outcomes;
    // The bench's dilution, when a test wants the windows to set it behind the bench's back.
    bool* runDiluted = nullptr;
    QStringList asked;
    // The duration each window was told to expect (the bench's last count).
    QList<double> expectedSeconds;
    QList<int> indexes;
};

// A counter report line with the given cumulative counts (2, 5, 15, 25, 50, 100 um) in a
// volume, and the counter's own code field (empty for none).
QString counterReport(const QList<qint64>& counts, int volume, const QString& isoField = QString(),
                      const QString& label = QStringLiteral("CHECK"));
