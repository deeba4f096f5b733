#pragma once

#include "bath/TestBench.h"

class AppContext;
class CounterLink;
class PrtCount;
class Rack;
class QWidget;

// Shows the counter action window modally over the test window for one count.
class UiActionRunner : public ActionRunner {
public:
    UiActionRunner(AppContext& ctx, Rack& rack, PrtCount& prtCount, CounterLink& link,
                   QWidget* owner)
        : m_ctx(ctx), m_rack(rack), m_prtCount(prtCount), m_link(link), m_owner(owner) {}
    ActionOutcome runAction(const QString& labNumber, int bathIndex, const CountRun& run) override;

private:
    AppContext& m_ctx;
    Rack& m_rack;
    PrtCount& m_prtCount;
    CounterLink& m_link;
    QWidget* m_owner;
};
