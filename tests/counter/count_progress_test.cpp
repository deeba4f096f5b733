#include "counter/CountProgress.h"
#include "counter/CounterReport.h"
#include "seams/Clock.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(CountProgress, FollowsTheClockFromRunToTwiceTheExpectedDuration) {
    struct Step {
        qint64 atMs; // since RUN
        int percent;
        bool overdue;
        bool notAnswering;
        const char* text;
    };
    // The last report took 28.76 s: 0:29 expected, the notice after 57.52 s.
    const Step steps[] = {
        {0, 0, false, false, "COUNTING 0:00 OF ABOUT 0:29"},
        {14380, 50, false, false, "COUNTING 0:14 OF ABOUT 0:29"},
        {28759, 99, false, false, "COUNTING 0:28 OF ABOUT 0:29"},
        {28760, 100, false, false, "COUNTING 0:28 OF ABOUT 0:29"},
        {28761, 100, true, false, "COUNTING 0:28 OF ABOUT 0:29"},
        {57520, 100, true, false, "COUNTING 0:57 OF ABOUT 0:29"},
        {57521, 100, true, true, "COUNTING 0:57 OF ABOUT 0:29"},
        {605000, 100, true, true, "COUNTING 10:05 OF ABOUT 0:29"},
    };
    ManualClock clock;
    const QDateTime run = clock.now();
    CountProgress progress(clock);
    EXPECT_FALSE(progress.isRunning());
    EXPECT_EQ(progress.elapsedText(), "");
    progress.start(28.76);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.atMs);
        clock.set(run.addMSecs(step.atMs));
        EXPECT_TRUE(progress.isRunning());
        EXPECT_EQ(progress.percent(), step.percent);
        EXPECT_EQ(progress.isOverdue(), step.overdue);
        EXPECT_EQ(progress.isNotAnswering(), step.notAnswering);
        EXPECT_EQ(progress.elapsedText(), step.text);
        EXPECT_EQ(progress.noticeText(),
                  step.notAnswering ? "The counter has not answered. STOP ends the count." : "");
    }
    progress.stop();
    EXPECT_FALSE(progress.isRunning());
    EXPECT_EQ(progress.percent(), 0);
    EXPECT_FALSE(progress.isNotAnswering());
    EXPECT_EQ(progress.noticeText(), "");
    EXPECT_EQ(progress.elapsedText(), "");

    // A new RUN starts from nothing again.
    progress.start(10);
    EXPECT_EQ(progress.percent(), 0);
    clock.advance(5);
    EXPECT_EQ(progress.percent(), 50);
    // A clock set back shows no negative time.
    clock.advance(-60);
    EXPECT_EQ(progress.elapsedSeconds(), 0);
    EXPECT_EQ(progress.percent(), 0);
}

TEST(CountProgress, ExpectedDurationIsTheLastReportsOrThirtySeconds) {
    EXPECT_EQ(CountProgress::expectedSeconds(28.76), 28.76);
    EXPECT_EQ(CountProgress::expectedSeconds(0), 30.0);
    EXPECT_EQ(CountProgress::expectedSeconds(-3), 30.0);
    EXPECT_EQ(CountProgress::expectedSeconds(std::numeric_limits<double>::quiet_NaN()), 30.0);
    EXPECT_EQ(CountProgress::expectedSeconds(std::numeric_limits<double>::infinity()), 30.0);
}

TEST(CountProgress, ReadsTheReportsDurationField) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"00:00:28.76", 28.76},
        {"01:02:03.5", 3723.5},
        {" 00:00:31 ", 31.0},
        {"00:00:00.00", 0.0},
        {"", std::nullopt},
        {"28.76", std::nullopt},
        {"00:60:00.00", std::nullopt},
        {"00:00:61.00", std::nullopt},
        {"00:00:2a.00", std::nullopt},
        {"-00:00:28.76", std::nullopt},
    };
    for (const auto& [field, seconds] : cases) {
        SCOPED_TRACE(field);
        const std::optional<double> parsed = parseCountDuration(field);
        ASSERT_EQ(parsed.has_value(), seconds.has_value());
        if (seconds) {
            EXPECT_NEAR(*parsed, *seconds, 1e-9);
        }
    }
    // What the simulated counter writes reads back.
    EXPECT_NEAR(*parseCountDuration(formatCountDuration(4.25)), 4.25, 1e-9);
}

} // namespace
