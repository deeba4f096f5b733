#pragma once

#include "bath/TestBench.h"

class AppContext;
class QWidget;

// Shows the counter action window modally over the test window for one count.
class UiActionRunner : public ActionRunner {
public:
    UiActionRunner(AppContext& ctx, QWidget* owner) : m_ctx(ctx), m_owner(owner) {}
    ActionOutcome runAction(const QString& labNumber, int bathIndex) override;

private:
    AppContext& m_ctx;
    QWidget* m_owner;
};
