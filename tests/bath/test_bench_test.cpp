#include "bath/TestBench.h"
#include "racks/Rack.h"
#include "results/Batch.h"
#include "results/PrtCount.h"
#include "shell/Employee.h"
#include "support/ScriptedActions.h"
#include "support/TestContext.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Counts per millilitre (volume 1) that code to the given 2/5/15 um codes.
const QList<qint64> kCheckPass{2000, 200, 60, 20, 5, 1};  // 18/15/13
const QList<qint64> kCheckFail{2000, 200, 100, 20, 5, 1}; // 18/15/14
const QList<qint64> kSample{1000, 100, 15, 8, 2, 0};      // 17/14/11

bool startsWith(const QString& sql, const char* prefix) {
    return sql.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// A LIMS that answers the bench's statements plausibly; tests change the answers they need.
struct BenchLims {
    QString historyIso = QStringLiteral("17/15/12");
    bool historyRow = true;
    QString saveStatus = QStringLiteral("DONE");
    QString redoStatus = QStringLiteral("READY");
    int outstanding = 12;

    StatementOutcome answer(const QString& sql) const {
        if (startsWith(sql, "exec labrack.dbo.get_pc_history")) {
            if (!historyRow)
                return rowsOutcome({"STATUS", "ISO", "ISO_2", "ISO_5", "ISO_15"}, {});
            const QStringList parts = historyIso.split('/');
            return rowsOutcome(
                {"STATUS", "ISO", "ISO_2", "ISO_5", "ISO_15"},
                {{"DONE", historyIso, parts.value(0), parts.value(1), parts.value(2)}});
        }
        if (startsWith(sql, "exec labrack.dbo.set_PC_Bath"))
            return rowsOutcome({"ERROR", "MESSAGE"}, {{0, ""}});
        if (startsWith(sql, "exec labrack.dbo.Get_PC_Bath_OldestRack"))
            return rowsOutcome({"RACK_DESC"}, {{"R-OLD"}});
        if (startsWith(sql, "exec labrack.dbo.get_batch_samples"))
            return rowsOutcome({"DETAIL_ID", "BATCH_ID", "POSITION", "SAMPLE_ID", "RUN_NO",
                                "SAMPLE_TYPE", "STATUS", "WEIGHT", "EXTRA", "PRIORITY", "ERROR"},
                               {});
        if (startsWith(sql, "exec Lab.dbo.import_PC002"))
            return rowsOutcome({"STATUS", "LAB_ID", "LAB_CODE", "RUN_NO"},
                               {{saveStatus, 555, "QTAMIS", 1}});
        if (startsWith(sql, "exec Lab.dbo.labtrack_inserttest"))
            return rowsOutcome({"STATUS"}, {{redoStatus}});
        if (startsWith(sql, "select * from labrack.dbo.TBL_TestGroup_Count"))
            return rowsOutcome({"COUNT"}, {{outstanding}});
        return StatementOutcome{};
    }
};

struct BenchFixture : ::testing::Test {
    BenchFixture() {
        t.lims->fallback = [this](const QString& sql) {
            return lims.answer(sql);
        };
        t.ctx.employee().Emp_Num = 57;
        t.ctx.employee().Full_name = "Ana Silva";
        t.ctx.Instrument_Id = "PC002";
        t.ctx.Settings_Folder = dir.path() + "/";
        writeSettings({});
        bench.setActionRunner(actions);
        bench.logFolder = dir.path();
        bench.showHistogram = [this](const QString& code, const std::array<double, 7>&) {
            histograms.append(code);
        };
    }
    void writeSettings(const QMap<QString, QString>& values) {
        QFile file(dir.filePath("settings.txt"));
        file.open(QIODevice::WriteOnly);
        QMap<QString, QString> all{{"SAMPLE_SHAKE_TIME", "60"},
                                   {"SAMPLE_BATH_TIME", "300"},
                                   {"MAX_RACKS_IN_BATH", "1"},
                                   {"SAMPLES_BETWEEN_CHECKS", "15"}};
        for (auto it = values.begin(); it != values.end(); ++it)
            all[it.key()] = it.value();
        for (auto it = all.begin(); it != all.end(); ++it)
            file.write((it.key() + ";" + it.value() + ";d\n").toUtf8());
    }
    void load() {
        t.ctx.rack().Load_Software_settings();
        t.ctx.rack().Rack_Desc = "R1";
        t.ctx.rack().Rack_id = "101";
        bench.Load();
    }
    // Puts a sample into the bath as the rack window does.
    bool addSample(int index, const QString& lab) {
        return bench.Process_Sample(index, lab, "READY");
    }
    QStringList statementsLike(const char* prefix) const {
        QStringList found;
        for (const QString& sql : t.lims->statements)
            if (startsWith(sql, prefix))
                found.append(sql);
        return found;
    }

    TestContext t;
    QTemporaryDir dir;
    BenchLims lims;
    std::shared_ptr<ScriptedActions> actions = std::make_shared<ScriptedActions>();
    TestBench bench{t.ctx};
    QStringList histograms;
};

TEST_F(BenchFixture, AddingASampleReadsHistoryAndRegistersIt) {
    load();
    ASSERT_TRUE(addSample(0, "01100663"));
    EXPECT_EQ(bench.bath[0].woCaption, "01100663 ");
    EXPECT_EQ(bench.bath[0].isoCaption, "17/15/12 ");
    EXPECT_EQ(bench.bath[0].rackDesc, "R1");
    EXPECT_TRUE(bench.timerEnabled);
    EXPECT_EQ(statementsLike("exec labrack.dbo.get_pc_history"),
              QStringList{"exec labrack.dbo.get_pc_history 'QTAMIS', '01100663'"});
    EXPECT_EQ(statementsLike("exec labrack.dbo.set_PC_Bath"),
              QStringList{"exec labrack.dbo.set_PC_Bath @sampleId = '01100663', @extra = "
                          "'RD=R1RID=101', @empNum = 57, @position = 1, @instrumentId = 'PC002', "
                          "@action = 'ADD', @test = 0"});
    // The same sample is not added twice; DONE and empty statuses are refused.
    EXPECT_FALSE(addSample(3, "01100663"));
    EXPECT_FALSE(bench.Process_Sample(4, "01100664", "DONE"));
    EXPECT_FALSE(bench.Process_Sample(4, "01100664", ""));
    EXPECT_FALSE(bench.Process_Sample(4, "", "READY"));
    EXPECT_TRUE(bench.bath[3].isFree());
}

TEST_F(BenchFixture, HistoryCaptions) {
    load();
    lims.historyRow = false;
    addSample(0, "00000001");
    EXPECT_EQ(bench.bath[0].isoCaption, "No Hist ");
    lims.historyRow = true;
    lims.historyIso = "22/20/18";
    addSample(1, "00000002");
    EXPECT_EQ(bench.bath[1].isoCaption, "22/20/18 ");
    EXPECT_EQ(bench.bath[1].isoBack, (Rgb{255, 0, 0}));
}

TEST_F(BenchFixture, MaximumRacksInTheBathRefusesANewRack) {
    load(); // MAX_RACKS_IN_BATH 1
    t.ctx.rack().Rack_Desc = "RA";
    ASSERT_TRUE(addSample(0, "00000001"));
    t.ctx.rack().Rack_Desc = "RB";
    ASSERT_TRUE(addSample(1, "00000002")); // RA is the one other rack
    t.ctx.rack().Rack_Desc = "RC";
    EXPECT_FALSE(addSample(2, "00000003")); // RA and RB: two other racks
    EXPECT_EQ(t.dialogs->alerts,
              QStringList{"Maximum of 1 racks are allowed in the bath at any time"});
    EXPECT_TRUE(bench.bath[2].isFree());
    // A rack whose name is part of another's is still another rack.
    t.ctx.rack().Rack_Desc = "RA";
    EXPECT_TRUE(addSample(3, "00000004"));
}

TEST_F(BenchFixture, BathTimerShakesCountsDownAndStarts) {
    load();
    addSample(0, "00000001");
    bench.Timer1_Timer();
    EXPECT_EQ(bench.bath[0].inBathCaption, "SHAKE");
    t.clock->advance(59);
    bench.Timer1_Timer();
    EXPECT_EQ(bench.bath[0].inBathCaption, "SHAKE");
    t.clock->advance(1);
    bench.Timer1_Timer();
    EXPECT_EQ(bench.bath[0].inBathCaption, "240");
    t.clock->advance(239);
    bench.Timer1_Timer();
    EXPECT_EQ(bench.bath[0].inBathCaption, "1");
    t.clock->advance(1);
    bench.Timer1_Timer();
    EXPECT_EQ(bench.bath[0].inBathCaption, "START");
}

TEST_F(BenchFixture, BathReloadPlacesSamplesReadyWithoutAddCalls) {
    t.lims->fallback = [this](const QString& sql) {
        if (startsWith(sql, "exec labrack.dbo.get_batch_samples"))
            return rowsOutcome({"DETAIL_ID", "BATCH_ID", "POSITION", "SAMPLE_ID", "RUN_NO",
                                "SAMPLE_TYPE", "STATUS", "WEIGHT", "EXTRA", "PRIORITY", "ERROR"},
                               {{1, 9, 3, "00000007", 1, "", "", "", "RD=R-OLDRID=5", "RETEST", 0},
                                {2, 9, 4, "00000008", 1, "", "", "", "RD=R2RID=6", "NORMAL", 1}});
        return lims.answer(sql);
    };
    load();
    EXPECT_EQ(bench.bath[2].woCaption, "00000007 ");
    EXPECT_EQ(bench.bath[2].inBathCaption, "START");
    EXPECT_EQ(bench.bath[2].pictureState, "retest");
    EXPECT_TRUE(bench.bath[2].oldRack);
    EXPECT_TRUE(bench.bath[3].isFree()); // the LIMS marked that row with an error
    EXPECT_TRUE(statementsLike("exec labrack.dbo.set_PC_Bath").isEmpty());
    EXPECT_EQ(t.ctx.batch().Sample.size(), 30);
}

TEST_F(BenchFixture, FirstClickAfterStartUpIsACheck) {
    load();
    addSample(0, "00000001");
    actions->count(counterReport(kCheckPass, 1));
    bench.img_bath_Click(0);
    EXPECT_EQ(actions->asked, QStringList{"CHECK"});
    EXPECT_EQ(actions->indexes, QList<int>{-1});
    EXPECT_EQ(bench.SamplesSinceCheck, 0);
    EXPECT_EQ(bench.lbl_CountDown, "15");
    EXPECT_EQ(bench.h0.value(0), "18/15/13");
    EXPECT_EQ(bench.lbl_woHdr, "CHECK");
    EXPECT_EQ(bench.LastTask, "IDLE");
    EXPECT_TRUE(statementsLike("exec Lab.dbo.import_PC002").isEmpty());
}

TEST_F(BenchFixture, CheckCountsAreLoggedByOutcomeAsOneLineEach) {
    load();
    addSample(0, "00000001");
    const QString failed = counterReport(kCheckFail, 1);
    const QString passed = counterReport(kCheckPass, 1);
    // As the counter sends them: the start echo, then the report and its line end.
    actions->outcomes.enqueue({"COUNT", "!S\r\n" + failed + "\r"});
    actions->outcomes.enqueue({"COUNT", "!S\r\n" + passed + "\r"});
    bench.img_bath_Click(0);
    auto read = [this](const char* name) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::ReadOnly);
        return QString::fromLatin1(file.readAll());
    };
    EXPECT_EQ(read("PC_Active.csv"), "\r\n" + failed + "\r\n" + passed + "\r\n");
    EXPECT_EQ(read("PC_STD_Error.csv"), "\r\n" + failed + "\r\n");
    EXPECT_EQ(read("PC_STD_Passed.csv"), "\r\n" + passed + "\r\n");

    // Debug mode writes no log.
    t.ctx.Debug_Mode = true;
    t.ctx.Current_Task = "CHECK";
    bench.process_data(passed);
    EXPECT_EQ(read("PC_STD_Passed.csv"), "\r\n" + passed + "\r\n");
}

TEST_F(BenchFixture, FailedCheckIsRepeatedUntilItPasses) {
    load();
    addSample(0, "00000001");
    actions->count(counterReport(kCheckFail, 1));
    actions->count(counterReport(kCheckPass, 1));
    bench.img_bath_Click(0);
    EXPECT_EQ(actions->asked, (QStringList{"CHECK", "CHECK"}));
    EXPECT_EQ(t.dialogs->alerts, QStringList{"Check sample not within limits!"});
    EXPECT_EQ(bench.SamplesSinceCheck, 0);
}

TEST_F(BenchFixture, SampleSavedRerunAgreedThenAccepted) {
    load();
    bench.SamplesSinceCheck = 3;
    addSample(2, "01100663");
    actions->count(counterReport(kSample, 1, QString(), "01100663"));
    actions->count(counterReport(kSample, 1, QString(), "01100663"));
    t.dialogs->setNextAnswer(AnswerYes);
    t.dialogs->setNextAnswer(AnswerNo);
    bench.img_bath_Click(2);

    EXPECT_EQ(actions->asked, (QStringList{"01100663", "01100663"}));
    ASSERT_EQ(t.dialogs->questions.size(), 2);
    EXPECT_EQ(t.dialogs->questions.first(),
              "R1\n\nCurrent count is [17/14/11], history is [17/15/12].  Do you want to rerun "
              "the sample?");
    EXPECT_EQ(statementsLike("exec Lab.dbo.import_PC002").size(), 2);
    EXPECT_EQ(statementsLike("exec Lab.dbo.labtrack_inserttest").size(), 1);
    // Counted once, not twice.
    EXPECT_EQ(bench.SamplesSinceCheck, 4);
    EXPECT_EQ(bench.lbl_CountDown, "11");
    // Answered No: the sample left the bath; the outstanding count was refreshed.
    EXPECT_TRUE(bench.bath[2].isFree());
    EXPECT_EQ(statementsLike("exec labrack.dbo.set_PC_Bath").last(),
              "exec labrack.dbo.set_PC_Bath @sampleId = '01100663', @extra = null, @empNum = "
              "57, @position = 3, @action = 'DELETE', @test = 0");
    EXPECT_EQ(bench.lbl_ActiveWo, "12");
    EXPECT_TRUE(bench.activeWoVisible);
    EXPECT_EQ(bench.h0.value(1), "1000");
}

TEST_F(BenchFixture, RerunRefusedByTheLimsEndsTheRun) {
    load();
    bench.SamplesSinceCheck = 3;
    lims.redoStatus = "DONE";
    addSample(2, "01100663");
    actions->count(counterReport(kSample, 1));
    t.dialogs->setNextAnswer(AnswerYes);
    bench.img_bath_Click(2);
    EXPECT_EQ(actions->asked.size(), 1);
    EXPECT_FALSE(bench.bath[2].isFree()); // a rerun was wanted: the sample stays
}

TEST_F(BenchFixture, FailedSaveAsksNothingAndKeepsTheSample) {
    load();
    bench.SamplesSinceCheck = 3;
    lims.saveStatus = "ERROR";
    addSample(2, "01100663");
    actions->count(counterReport(kSample, 1));
    bench.img_bath_Click(2);
    EXPECT_TRUE(t.dialogs->questions.isEmpty());
    EXPECT_FALSE(bench.bath[2].isFree());
}

TEST_F(BenchFixture, CancelAndRemove) {
    load();
    bench.SamplesSinceCheck = 3;
    addSample(2, "01100663");
    actions->close();
    bench.img_bath_Click(2);
    EXPECT_EQ(t.ctx.Current_Task, "");
    EXPECT_EQ(bench.SamplesSinceCheck, 3);
    EXPECT_FALSE(bench.bath[2].isFree());

    actions->remove();
    bench.img_bath_Click(2);
    EXPECT_TRUE(bench.bath[2].isFree());
    EXPECT_EQ(statementsLike("exec labrack.dbo.set_PC_Bath").size(), 2); // ADD, DELETE
}

TEST_F(BenchFixture, ClickOnAnEmptyPositionDoesNothing) {
    load();
    bench.img_bath_Click(5);
    EXPECT_TRUE(actions->asked.isEmpty());
}

TEST_F(BenchFixture, SingleRunIsNeitherSavedNorCounted) {
    load();
    bench.SamplesSinceCheck = 3;
    t.ctx.Current_Task = "SINGLE";
    int index = -1;
    actions->count(counterReport(kSample, 1));
    bench.Run_Sample(index);
    EXPECT_EQ(actions->asked, QStringList{"SINGLE"});
    EXPECT_TRUE(statementsLike("exec Lab.dbo.import_PC002").isEmpty());
    EXPECT_EQ(bench.SamplesSinceCheck, 3);
    EXPECT_EQ(bench.h0.value(0), "17/14/11");
    EXPECT_EQ(histograms, QStringList{"17/14/11"});
}

TEST_F(BenchFixture, WhileCountingAndAfter) {
    load();
    bench.SamplesSinceCheck = 14;
    addSample(2, "01100663");
    addSample(4, "01100664");
    // Positions 2 and 4 as the bath shows them while each count runs.
    QList<std::pair<bool, bool>> counting;
    int drawsWhileCounting = 0;
    bench.changed = [&] {
        drawsWhileCounting += bench.bath[2].counting;
    };
    actions->whileOpen = [&] {
        counting.append({bench.bath[2].counting, bench.bath[4].counting});
    };
    QString sample = counterReport(kSample, 1, QString(), "01100663");
    sample.replace("00:00:28.76", "00:00:12.50");
    actions->count(sample);
    t.dialogs->setNextAnswer(AnswerNo);
    bench.img_bath_Click(2);
    EXPECT_EQ(counting, (QList<std::pair<bool, bool>>{{true, false}}));
    EXPECT_EQ(drawsWhileCounting, 1); // drawn once before the window opened
    EXPECT_FALSE(bench.bath[4].counting);
    EXPECT_EQ(t.ctx.lastTestDuration, 12.5);
    // Classes of the count on screen: 100, 15, 8, 2 and 0 per mL over 5, 15, 25, 50, 100 um.
    EXPECT_EQ(bench.classes.text(), "NAS 1638 class 8   SAE AS4059 6B/5C/7D/7E/000F");
    EXPECT_EQ(bench.classes.nasRanges[3], "8");

    // A check count belongs to no position; its duration is the last one now.
    actions->count(counterReport(kCheckPass, 1));
    bench.img_bath_Click(4);
    EXPECT_EQ(actions->asked.last(), "CHECK");
    EXPECT_EQ(counting.last(), std::make_pair(false, false));
    EXPECT_EQ(t.ctx.lastTestDuration, 28.76);

    // A report whose duration cannot be read leaves the last one.
    QString unreadable = counterReport(kCheckPass, 1);
    unreadable.replace("00:00:28.76", "--");
    t.ctx.Current_Task = "SINGLE";
    bench.process_data(unreadable);
    EXPECT_EQ(t.ctx.lastTestDuration, 28.76);
}

TEST_F(BenchFixture, DirtyHistoryAfterCleanCountNeedsAFlush) {
    load();
    bench.SamplesSinceCheck = 3;
    bench.h0[0] = "21/19/16"; // the last count on screen was dirty
    lims.historyIso = "16/13/10";
    addSample(0, "00000001");
    actions->count(counterReport({5000, 2000, 600, 50, 5, 1}, 1)); // 19/18/16: fails
    actions->close();
    bench.img_bath_Click(0);
    EXPECT_EQ(actions->asked, (QStringList{"FLUSH", "FLUSH"}));
    EXPECT_EQ(t.dialogs->alerts, QStringList{"Flush count to high!"});
    EXPECT_EQ(t.ctx.Current_Task, "");
}

TEST_F(BenchFixture, InvalidAndUnreadableCounts) {
    load();
    bench.SamplesSinceCheck = 3;
    addSample(0, "01100663");
    t.ctx.Current_Task = "01100663";
    bench.CurrentIndex = 0;
    bench.process_data(counterReport(kSample, 1, "ISO Code: 2/2/2"));
    EXPECT_TRUE(t.ctx.RerunRequired);
    bench.process_data(counterReport(kSample, 1, "ISO Code: 2/2/3"));
    EXPECT_FALSE(t.ctx.RerunRequired);
    bench.process_data(counterReport(kSample, 1, "ISO Code: 13/9"));
    EXPECT_FALSE(t.ctx.RerunRequired);
    EXPECT_EQ(t.dialogs->alerts, (QStringList{"An invalid count was generated.",
                                              "Invalid file configuration.  See Administrator"}));
}

TEST_F(BenchFixture, DilutedSampleIsSavedTimesTenWithoutOverflow) {
    load();
    bench.SamplesSinceCheck = 3;
    addSample(0, "01100663");
    t.ctx.Current_Task = "01100663";
    t.ctx.Diluted = true;
    bench.CurrentIndex = 0;
    bench.BathPosition = 0;
    t.dialogs->setNextAnswer(AnswerNo);
    bench.process_data(counterReport({40000, 5000, 3300, 800, 120, 20}, 20));
    const QStringList saves = statementsLike("exec Lab.dbo.import_PC002");
    ASSERT_EQ(saves.size(), 1);
    EXPECT_TRUE(saves.first().contains("@pc2m = '400000', @pc5m = '50000', @pc15m = '33000'"))
        << saves.first().toStdString();
}

} // namespace
