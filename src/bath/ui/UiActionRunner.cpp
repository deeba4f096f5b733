/*
 * Runs one count through a modal form_Action window: the run's inputs are set before exec, and the
 * window's results are read only after the dialog has ended.
 */
#include "bath/ui/UiActionRunner.h"

#include "counter/ui/form_Action.h"

ActionOutcome UiActionRunner::runAction(const QString& labNumber, int bathIndex,
                                        const CountRun& run) {
    form_Action window(m_ctx, m_rack, m_prtCount, m_link, m_owner);
    window.lastTestDuration = run.lastTestDuration;
    window.Lab_Number = labNumber;
    window.Bath_Index = bathIndex;
    window.exec();
    return ActionOutcome{window.Result_Action, window.Counter_Data, window.isDiluted(),
                         window.Stray_Reports, window.Late_Reports, window.Stale_Reports};
}
