#pragma once

#include "bath/TestBench.h"

#include <QQueue>
#include <QStringList>
#include <functional>

// Hands back scripted counter-window outcomes and records what each count was for.
class ScriptedActions : public ActionRunner {
public:
    ActionOutcome runAction(const QString& labNumber, int bathIndex) override {
        asked.append(labNumber);
        indexes.append(bathIndex);
        if (whileOpen)
            whileOpen();
        return outcomes.isEmpty() ? ActionOutcome{} : outcomes.dequeue();
    }
    void count(const QString& report) {
        outcomes.enqueue(ActionOutcome{QStringLiteral("COUNT"), report + QStringLiteral("\r")});
    }
    void close() { outcomes.enqueue(ActionOutcome{}); }
    void remove() { outcomes.enqueue(ActionOutcome{QStringLiteral("REMOVE"), QString()}); }

    // Runs while the (scripted) window is open, before its outcome is handed back.
    std::function<void()> whileOpen;
    QQueue<ActionOutcome> outcomes;
    QStringList asked;
    QList<int> indexes;
};

// A counter report line with the given cumulative counts (2, 5, 15, 25, 50, 100 um) in a
// volume, and the counter's own code field (empty for none).
QString counterReport(const QList<qint64>& counts, int volume, const QString& isoField = QString(),
                      const QString& label = QStringLiteral("CHECK"));
