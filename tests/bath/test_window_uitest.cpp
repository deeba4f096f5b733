#include "bath/ui/Form_Test.h"
#include "support/ScriptedActions.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

namespace {

// While the counter window is open for a sample, its bath position says so; afterwards it
// shows the bath state again.
TEST(TestWindowBath, PositionShowsItIsBeingCounted) {
    TestContext t;
    Form_Test test(t.ctx);
    auto actions = std::make_shared<ScriptedActions>();
    test.bench.setActionRunner(actions);
    for (int i : {3, 4}) {
        test.bench.bath[i].woCaption = QStringLiteral("0110066%1 ").arg(i);
        test.bench.bath[i].inBathCaption = "START";
    }
    test.refreshView();
    QStringList whileOpen;
    actions->whileOpen = [&] {
        whileOpen << test.lbl_inBath[3]->text() << test.lbl_inBath[4]->text();
    };
    actions->close();
    t.ctx.Current_Task = "01100663";
    int index = 3;
    test.bench.Run_Sample(index);
    EXPECT_EQ(whileOpen, (QStringList{"COUNTING", "START"}));
    EXPECT_EQ(test.lbl_inBath[3]->text(), "START");
}

} // namespace
