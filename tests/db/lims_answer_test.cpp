#include "db/LimsAnswer.h"
#include "support/ScriptedConnector.h"

#include <gtest/gtest.h>

namespace {

// How an answer row's ERROR reads: accepted only on 0, raised on a positive number or on a
// value that is no number, refused on anything but 0.
TEST(LimsAnswer, ErrorValuesReadTheSameEverywhere) {
    struct Case {
        QVariant error;
        bool hasError, accepted, raised, refused;
    };
    const Case cases[] = {
        {QVariant(), false, false, false, false},   {0, true, true, false, false},
        {QString(" 0 "), true, true, false, false}, {1, true, false, true, true},
        {QString("7"), true, false, true, true},    {-1, true, false, false, true},
        {QString("abc"), true, false, true, true},
    };
    for (const Case& c : cases) {
        StatementOutcome outcome = rowsOutcome({"ERROR", "MESSAGE"}, {{c.error, "held"}});
        const LimsAnswer answer = readLimsAnswer(outcome.rows);
        const std::string label = c.error.toString().toStdString();
        EXPECT_EQ(answer.hasError, c.hasError) << label;
        EXPECT_EQ(answer.accepted(), c.accepted) << label;
        EXPECT_EQ(answer.raised(), c.raised) << label;
        EXPECT_EQ(answer.refused(), c.refused) << label;
        EXPECT_EQ(answer.message, "held") << label;
    }
}

TEST(LimsAnswer, RowWithoutErrorOrMessageColumns) {
    StatementOutcome outcome = rowsOutcome({"RACK_DESC"}, {{"PC-1"}});
    const LimsAnswer answer = readLimsAnswer(outcome.rows);
    EXPECT_FALSE(answer.hasError);
    EXPECT_FALSE(answer.accepted());
    EXPECT_FALSE(answer.raised());
    EXPECT_EQ(answer.message, "");
}

} // namespace
