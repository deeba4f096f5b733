#include "BenchFixture.h"
#include "counter/CounterLink.h"

namespace {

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

// A sample the LIMS did not take into its bath is not shown in it: the technician sees why,
// and the position stays free.
TEST_F(BenchFixture, SampleTheLimsDidNotTakeIsNotShownInTheBath) {
    load();
    lims.addRefusal = "Bath position 1 is in use on another bench.";
    EXPECT_FALSE(addSample(0, "01100663"));
    EXPECT_TRUE(bench.bath[0].isFree());
    EXPECT_EQ(bench.bath[0].isoCaption, "");
    EXPECT_EQ(t.dialogs->alerts, QStringList{"Bath position 1 is in use on another bench."});

    t.dialogs->alerts.clear();
    lims.addRefusal.clear();
    lims.addBroken = true;
    EXPECT_FALSE(addSample(0, "01100663"));
    EXPECT_TRUE(bench.bath[0].isFree());
    EXPECT_EQ(t.dialogs->alerts.size(), 1);
    EXPECT_TRUE(t.dialogs->alerts.value(0).contains("The connection to the LIMS broke."))
        << t.dialogs->alerts.join("|").toStdString();

    // Once the LIMS takes it, it is shown.
    lims.addBroken = false;
    EXPECT_TRUE(addSample(0, "01100663"));
    EXPECT_EQ(bench.bath[0].labNumber(), "01100663");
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
    t.models.rack().Rack_Desc = "RA";
    ASSERT_TRUE(addSample(0, "00000001"));
    t.models.rack().Rack_Desc = "RB";
    ASSERT_TRUE(addSample(1, "00000002")); // RA is the one other rack
    t.models.rack().Rack_Desc = "RC";
    EXPECT_FALSE(addSample(2, "00000003")); // RA and RB: two other racks
    EXPECT_EQ(t.dialogs->alerts,
              QStringList{"Maximum of 1 racks are allowed in the bath at any time"});
    EXPECT_TRUE(bench.bath[2].isFree());
    // A rack whose name is part of another's is still another rack.
    t.models.rack().Rack_Desc = "RA";
    EXPECT_TRUE(addSample(3, "00000004"));
}

// A bath time below zero would let a sample be counted without its bath: the window keeps the
// default and tells the operator once, when it loads.
TEST_F(BenchFixture, ASettingOutOfRangeIsToldAtLoadAndKeepsItsDefault) {
    writeSettings({{"SAMPLE_BATH_TIME", "-5"}});
    load();
    EXPECT_EQ(bench.pc.SAMPLE_BATH_TIME, 0);
    ASSERT_EQ(t.dialogs->alerts.size(), 1);
    EXPECT_TRUE(t.dialogs->alerts.first().startsWith("The setting SAMPLE_BATH_TIME is \"-5\""));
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
    // As a sample whose bath time ran out while the bench ran: READY, whatever its priority.
    EXPECT_EQ(bench.bath[2].pictureState, "ready");
    EXPECT_EQ(bench.bath[2].priority, "RETEST");
    EXPECT_TRUE(bench.bath[2].oldRack);
    EXPECT_TRUE(bench.bath[3].isFree()); // the LIMS marked that row with an error
    EXPECT_TRUE(statementsLike("exec labrack.dbo.set_PC_Bath").isEmpty());
    EXPECT_EQ(t.models.batch().Sample.size(), 30);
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

// Preparing the counts at start-up leaves no trace: no log, no pending count, no statement; the
// first count after it is logged and judged as any other.
TEST_F(BenchFixture, PreparingTheCountsLeavesNoTraceAndTheFirstCountGoesOn) {
    load();
    const int statementsBefore = int(t.lims->statements.size());
    bench.prepareCounts();
    bench.prepareCounts();
    bench.waitForLogs();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"settings.txt"});
    EXPECT_EQ(int(t.lims->statements.size()), statementsBefore);
    addSample(0, "00000001");
    actions->count(counterReport(kCheckPass, 1));
    bench.img_bath_Click(0);
    EXPECT_EQ(bench.h0.value(0), "18/15/13");
    bench.waitForLogs();
    EXPECT_TRUE(QFile::exists(dir.filePath("PC_Active.csv")));
}

// The counter window of a rerun finds the failed count's lines on disk: the logs are written
// off the interface thread, but never left behind by the next count.
TEST_F(BenchFixture, NextCountStartsWithTheLastCountsLinesOnDisk) {
    struct DiskWatchingActions : ScriptedActions {
        QString folder;
        QStringList seen;
        ActionOutcome runAction(const QString& labNumber, int bathIndex,
                                const CountRun& run) override {
            QFile file(QDir(folder).filePath("PC_Active.csv"));
            file.open(QIODevice::ReadOnly);
            seen.append(QString::fromLatin1(file.readAll()));
            return ScriptedActions::runAction(labNumber, bathIndex, run);
        }
    };
    auto watching = std::make_shared<DiskWatchingActions>();
    watching->folder = dir.path();
    bench.setActionRunner(watching);
    load();
    addSample(0, "00000001");
    const QString failed = counterReport(kCheckFail, 1);
    const QString passed = counterReport(kCheckPass, 1);
    watching->count(failed);
    watching->count(passed);
    bench.img_bath_Click(0);
    ASSERT_EQ(watching->seen.size(), 2);
    EXPECT_EQ(watching->seen[1], "\r\n" + failed + "\r\n");
    bench.waitForLogs();
    QFile file(dir.filePath("PC_STD_Error.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(file.readAll()), "\r\n" + failed + "\r\n");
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
    bench.waitForLogs();
    auto read = [this](const char* name) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::ReadOnly);
        return QString::fromLatin1(file.readAll());
    };
    EXPECT_EQ(read("PC_Active.csv"), "\r\n" + failed + "\r\n" + passed + "\r\n");
    EXPECT_EQ(read("PC_STD_Error.csv"), "\r\n" + failed + "\r\n");
    EXPECT_EQ(read("PC_STD_Passed.csv"), "\r\n" + passed + "\r\n");

    // Debug mode writes no log.
    t.ctx.setDebugMode(true);
    bench.run.Current_Task = "CHECK";
    bench.process_data(passed);
    bench.waitForLogs();
    EXPECT_EQ(read("PC_STD_Passed.csv"), "\r\n" + passed + "\r\n");
}

TEST_F(BenchFixture, CheckTrendNoticeFollowsTheChecks) {
    // Earlier checks in the logs, dated by the counter's clock (the bench's clock is 8:00).
    auto dated = [](const QList<qint64>& counts, const QDateTime& when) {
        QStringList fields = counterReport(counts, 1).split(',');
        fields[25] = when.toString("MM/dd/yy");
        fields[26] = when.toString("HH:mm:ss");
        return fields.join(',');
    };
    const QDateTime now = t.ctx.now();
    auto writeLog = [this](const char* name, const QStringList& lines) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\r\n" + lines.join("\r\n").toLatin1() + "\r\n");
    };
    writeLog("PC_STD_Passed.csv", {dated(kSample, now.addDays(-2))});
    writeLog("PC_STD_Error.csv", {dated(kCheckFail, now.addSecs(-20 * 3600)),
                                  dated(kCheckFail, now.addSecs(-19 * 3600))});
    load();
    EXPECT_TRUE(bench.checkNotices.contains("No passed check for more than a day."))
        << bench.checkNotices.join(" | ").toStdString();
    EXPECT_TRUE(bench.checkNotices.contains("Last check is at its limit on 2 µm and 5 µm."));

    // A failed check and then a passed one, at its limits: the day is no longer overdue, and
    // three of the last five failed.
    addSample(0, "00000001");
    actions->count(counterReport(kCheckFail, 1));
    actions->count(counterReport(kCheckPass, 1));
    bench.img_bath_Click(0);
    EXPECT_FALSE(bench.checkNotices.contains("No passed check for more than a day."));
    EXPECT_TRUE(bench.checkNotices.contains("3 of the last 5 checks failed."))
        << bench.checkNotices.join(" | ").toStdString();
    EXPECT_TRUE(bench.checkNotices.contains("Last check is at its limit on 2 µm, 5 µm and 15 µm."));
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
    // The rerun counts cleaner: its own count is on screen when its question comes.
    actions->count(counterReport({4000, 800, 60, 10, 2, 0}, 1, QString(), "01100663"));
    t.dialogs->setNextAnswer(AnswerYes);
    t.dialogs->setNextAnswer(AnswerNo);
    QStringList shownAtQuestion;
    t.dialogs->whileAsking = [&] {
        shownAtQuestion.append(bench.h0.value(0) + " " + histograms.value(histograms.size() - 1));
    };
    bench.img_bath_Click(2);

    EXPECT_EQ(actions->asked, (QStringList{"01100663", "01100663"}));
    ASSERT_EQ(t.dialogs->questions.size(), 2);
    EXPECT_EQ(t.dialogs->questions.first(),
              "R1\n\nCurrent count is [17/14/11], history is [17/15/12].  Do you want to rerun "
              "the sample?");
    EXPECT_TRUE(t.dialogs->questions.last().contains("Current count is [19/17/13]"))
        << t.dialogs->questions.last().toStdString();
    EXPECT_EQ(shownAtQuestion, (QStringList{"17/14/11 17/14/11", "19/17/13 19/17/13"}));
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
    EXPECT_EQ(bench.h0.value(1), "4000");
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
    EXPECT_EQ(bench.run.Current_Task, "");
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
    bench.run.Current_Task = "SINGLE";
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
    // Positions 2 and 4 as the bath shows them while the window waits for RUN, and once RUN
    // has started the count (a START through the session's link; in debug mode nothing reaches
    // a line).
    QList<std::pair<bool, bool>> counting;
    int drawsWhileCounting = 0;
    bench.changed = [&] {
        drawsWhileCounting += bench.bath[2].counting;
    };
    actions->whileOpen = [&] {
        counting.append({bench.bath[2].counting, bench.bath[4].counting});
        t.ctx.setDebugMode(true);
        bench.counterLink().Counter_Command("START");
        t.ctx.setDebugMode(false);
        counting.append({bench.bath[2].counting, bench.bath[4].counting});
    };
    QString sample = counterReport(kSample, 1, QString(), "01100663");
    sample.replace("00:00:28.76", "00:00:12.50");
    actions->count(sample);
    t.dialogs->setNextAnswer(AnswerNo);
    bench.img_bath_Click(2);
    EXPECT_EQ(counting, (QList<std::pair<bool, bool>>{{false, false}, {true, false}}));
    EXPECT_EQ(drawsWhileCounting, 1); // drawn once, at RUN
    EXPECT_FALSE(bench.bath[4].counting);
    EXPECT_EQ(bench.run.lastTestDuration, 12.5);
    // Classes of the count on screen: 100, 15, 8, 2 and 0 per mL over 5, 15, 25, 50, 100 um.
    EXPECT_EQ(bench.classes.text(), "NAS 1638 class 8   SAE AS4059 6B/5C/7D/7E/000F");
    EXPECT_EQ(bench.classes.nasRanges[3], "8");

    // A check count belongs to no position; its duration is the last one now.
    actions->count(counterReport(kCheckPass, 1));
    bench.img_bath_Click(4);
    EXPECT_EQ(actions->asked.last(), "CHECK");
    EXPECT_EQ(counting.last(), std::make_pair(false, false));
    EXPECT_EQ(bench.run.lastTestDuration, 28.76);

    // A report whose duration cannot be read leaves the last one.
    QString unreadable = counterReport(kCheckPass, 1);
    unreadable.replace("00:00:28.76", "--");
    bench.run.Current_Task = "SINGLE";
    bench.process_data(unreadable);
    EXPECT_EQ(bench.run.lastTestDuration, 28.76);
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
    EXPECT_EQ(bench.run.Current_Task, "");
}

TEST_F(BenchFixture, InvalidAndUnreadableCounts) {
    load();
    bench.SamplesSinceCheck = 3;
    addSample(0, "01100663");
    bench.run.Current_Task = "01100663";
    bench.CurrentIndex = 0;
    // One particle per mL: the bench's table stops at 7, the counter's codes go on down.
    const QList<qint64> clean{1, 1, 1, 0, 0, 0};
    bench.process_data(counterReport(clean, 1, "ISO Code: 2/2/2"));
    EXPECT_TRUE(bench.run.RerunRequired);
    bench.process_data(counterReport(clean, 1, "ISO Code: 2/2/3"));
    EXPECT_FALSE(bench.run.RerunRequired);
    bench.process_data(counterReport(kSample, 1, "ISO Code: 13/9"));
    EXPECT_FALSE(bench.run.RerunRequired);
    EXPECT_EQ(t.dialogs->alerts, (QStringList{"An invalid count was generated.",
                                              "Invalid file configuration.  See Administrator"}));
}

TEST_F(BenchFixture, DilutedSampleIsSavedTimesTenWithoutOverflow) {
    load();
    bench.SamplesSinceCheck = 3;
    addSample(0, "01100663");
    bench.run.Current_Task = "01100663";
    bench.run.Diluted = true;
    bench.CurrentIndex = 0;
    bench.BathPosition = 0;
    t.dialogs->setNextAnswer(AnswerNo);
    bench.process_data(counterReport({40000, 5000, 3300, 800, 120, 20}, 20));
    const QStringList saves = statementsLike("exec Lab.dbo.import_PC002");
    ASSERT_EQ(saves.size(), 1);
    EXPECT_TRUE(saves.first().contains("@pc2m = '400000', @pc5m = '50000', @pc15m = '33000'"))
        << saves.first().toStdString();
}

// A count whose code text reads but whose counts or volume do not is invalid: nothing is
// saved (no zeros reach the LIMS), the sample stays, the count is offered again.
TEST_F(BenchFixture, ReadableCodesWithUnreadableCountsAreNeverSaved) {
    const QString good = counterReport(kSample, 1, "ISO Code: 17/14/11", "01100663");
    auto withField = [&](int index, const QString& value) {
        QStringList fields = good.split(',');
        fields[index] = value;
        return fields.join(',');
    };
    const std::pair<const char*, QString> cases[] = {
        {"count not a number", withField(19, "x")},
        {"volume 0", withField(24, "0.00")},
        {"negative count", withField(17, "-5")},
        {"fields shifted by noise on the line", "xx,yy," + good},
        {"a field missing",
         [&] {
             QStringList fields = good.split(',');
             fields.removeAt(25);
             return fields.join(',');
         }()},
    };
    for (const auto& [name, report] : cases) {
        SCOPED_TRACE(name);
        t.lims->statements.clear();
        t.dialogs->alerts.clear();
        load();
        bench.SamplesSinceCheck = 3;
        ASSERT_TRUE(addSample(2, "01100663"));
        actions->count(report);
        actions->close(); // the count offered again is abandoned
        bench.img_bath_Click(2);
        EXPECT_EQ(t.dialogs->alerts, QStringList{"An invalid count was generated."});
        EXPECT_TRUE(statementsLike("exec Lab.dbo.import_PC002").isEmpty());
        EXPECT_TRUE(t.dialogs->questions.isEmpty());
        EXPECT_FALSE(bench.bath[2].isFree());
        EXPECT_EQ(bench.SamplesSinceCheck, 3);
        bench.Bath_Remove_Sample(2);
    }
}

// A diluted sample is shown, asked about and judged by the code of the counts that are saved,
// not by the code of the diluted fluid the counter printed; the log keeps the counter's line.
TEST_F(BenchFixture, DilutedSampleIsJudgedByTheCodeOfItsSavedCounts) {
    load();
    bench.SamplesSinceCheck = 3;
    lims.historyIso = "13/11/8";
    addSample(2, "01100663");
    addSample(3, "01100664"); // a clean sample, to be counted next
    // 20000, 2700 and 300 in 20 mL: the counter's 17/14/11; ten times that is 20/18/14.
    const QString report = counterReport({20000, 2700, 300, 50, 0, 0}, 20, "ISO Code: 17/14/11");
    actions->count(report, true);
    t.dialogs->setNextAnswer(AnswerNo);
    bench.img_bath_Click(2);

    ASSERT_EQ(t.dialogs->questions.size(), 1);
    EXPECT_TRUE(t.dialogs->questions.first().contains("Current count is [20/18/14]"))
        << t.dialogs->questions.first().toStdString();
    EXPECT_EQ(bench.h0.value(0), "20/18/14");
    EXPECT_EQ(histograms, QStringList{"20/18/14"});
    EXPECT_EQ(bench.h0.value(2), "1350");
    // Judged against the next sample's history: a dirty count before a clean sample.
    EXPECT_FALSE(bench.History_Check(3));
    EXPECT_FALSE(bench.bath[3].historyMarked);
    bench.waitForLogs();
    QFile log(dir.filePath("PC_Active.csv"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(log.readAll()), "\r\n" + report + "\r\n");
}

// A report whose counts cannot give its own code is invalid, however plausible the code: the
// zeros never reach the LIMS and the code is never shown.
TEST_F(BenchFixture, CodeItsCountsCannotGiveIsAnInvalidCount) {
    const std::pair<const char*, QString> cases[] = {
        {"no particles under 18/16/13",
         counterReport({0, 0, 0, 0, 0, 0}, 20, "ISO Code: 18/16/13", "01100663")},
        {"17/14/11 counts under 18/16/13",
         counterReport(kSample, 1, "ISO Code: 18/16/13", "01100663")},
    };
    for (const auto& [name, report] : cases) {
        SCOPED_TRACE(name);
        t.lims->statements.clear();
        t.dialogs->alerts.clear();
        load();
        bench.SamplesSinceCheck = 3;
        ASSERT_TRUE(addSample(2, "01100663"));
        actions->count(report);
        actions->close();
        bench.img_bath_Click(2);
        EXPECT_EQ(t.dialogs->alerts, QStringList{"An invalid count was generated."});
        EXPECT_TRUE(statementsLike("exec Lab.dbo.import_PC002").isEmpty());
        EXPECT_TRUE(t.dialogs->questions.isEmpty());
        EXPECT_NE(bench.h0.value(0), "18/16/13");
        EXPECT_FALSE(bench.bath[2].isFree());
        bench.Bath_Remove_Sample(2);
    }
}

// The dilution a window showed multiplies its own count only: the rerun's window starts
// undiluted and its count is saved as counted.
TEST_F(BenchFixture, DilutionThenRerunSavesTheRerunUndiluted) {
    load();
    bench.SamplesSinceCheck = 3;
    actions->runDiluted = &bench.run.Diluted;
    addSample(2, "01100663");
    actions->count(counterReport(kSample, 1), true);
    actions->count(counterReport(kSample, 1), false);
    t.dialogs->setNextAnswer(AnswerYes);
    t.dialogs->setNextAnswer(AnswerNo);
    bench.img_bath_Click(2);
    const QStringList saves = statementsLike("exec Lab.dbo.import_PC002");
    ASSERT_EQ(saves.size(), 2);
    EXPECT_TRUE(saves[0].contains("@pc2m = '10000', @pc5m = '1000'")) << saves[0].toStdString();
    EXPECT_TRUE(saves[1].contains("@pc2m = '1000', @pc5m = '100'")) << saves[1].toStdString();
}

// Only a passed check starts a new check interval: after an unreadable check (a two-code
// text), an abandoned one or a failed one left unrepeated, the next click is a check again.
TEST_F(BenchFixture, OnlyAPassedCheckResetsTheCheckInterval) {
    struct Case {
        const char* name;
        std::function<void(ScriptedActions&)> script;
        bool passed;
    };
    const Case cases[] = {
        {"unreadable check",
         [](ScriptedActions& a) { a.count(counterReport(kCheckPass, 1, "ISO Code: 13/9")); },
         false},
        {"failed check, then closed",
         [](ScriptedActions& a) {
             a.count(counterReport(kCheckFail, 1));
             a.close();
         },
         false},
        {"invalid check, then closed",
         [](ScriptedActions& a) {
             a.count(counterReport(kCheckPass, 1, "ISO Code: 2/2/2"));
             a.close();
         },
         false},
        {"passed check", [](ScriptedActions& a) { a.count(counterReport(kCheckPass, 1)); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load();
        ASSERT_TRUE(addSample(0, "00000001"));
        actions->asked.clear();
        c.script(*actions);
        bench.img_bath_Click(0);
        EXPECT_EQ(actions->asked.first(), "CHECK");
        EXPECT_EQ(bench.SamplesSinceCheck, c.passed ? 0 : 15);
        EXPECT_EQ(bench.lbl_CountDown, c.passed ? "15" : "0");
        // The next click counts a check again unless the check passed.
        actions->asked.clear();
        actions->close();
        bench.img_bath_Click(0);
        EXPECT_EQ(actions->asked, QStringList{c.passed ? "00000001" : "CHECK"});
        bench.Bath_Remove_Sample(0);
        actions->outcomes.clear();
    }
}

// A taken bath position is refused with a message; nothing is sent for it and the sample in
// it stays on the screen.
TEST_F(BenchFixture, TakenBathPositionIsRefused) {
    load();
    ASSERT_TRUE(addSample(4, "01100663"));
    const int sent = t.lims->statements.size();
    EXPECT_FALSE(addSample(4, "01100664"));
    EXPECT_EQ(t.lims->statements.size(), sent);
    EXPECT_EQ(bench.bath[4].labNumber(), "01100663");
    EXPECT_EQ(t.dialogs->alerts,
              QStringList{"Bath position 5 already holds sample 01100663; choose a free "
                          "position."});
}

// Two bath rows for one position at start-up: the first sample keeps the position, the second
// is refused with the message, and no DELETE takes the first one out of the LIMS's bath.
TEST_F(BenchFixture, BathReloadKeepsTheFirstSampleOfATakenPosition) {
    t.lims->fallback = [this](const QString& sql) {
        if (startsWith(sql, "exec labrack.dbo.get_batch_samples"))
            return rowsOutcome({"DETAIL_ID", "BATCH_ID", "POSITION", "SAMPLE_ID", "RUN_NO",
                                "SAMPLE_TYPE", "STATUS", "WEIGHT", "EXTRA", "PRIORITY", "ERROR"},
                               {{1, 9, 3, "00000007", 1, "", "", "", "RD=R1RID=5", "NORMAL", 0},
                                {2, 9, 3, "00000008", 1, "", "", "", "RD=R1RID=5", "NORMAL", 0}});
        return lims.answer(sql);
    };
    load();
    EXPECT_EQ(bench.bath[2].labNumber(), "00000007");
    EXPECT_TRUE(statementsLike("exec labrack.dbo.set_PC_Bath").isEmpty());
    EXPECT_EQ(t.dialogs->alerts,
              QStringList{"Bath position 3 already holds sample 00000007; sample 00000008 is "
                          "not shown."});
}

// Reports that a window received without asking for them are logged, never judged; the
// window's own report is judged and logged after them.
// Every report the counter sent reaches the log, that of a removed sample too; it is never
// judged or saved.
TEST_F(BenchFixture, ReportOfARemovedSampleIsLoggedNotJudged) {
    load();
    bench.SamplesSinceCheck = 3;
    addSample(2, "01100663");
    const QString own = counterReport(kSample, 1, QString(), "01100663");
    actions->outcomes.enqueue(ActionOutcome{"REMOVE", own, false, {}});
    bench.img_bath_Click(2);
    EXPECT_TRUE(bench.bath[2].isFree());
    EXPECT_TRUE(statementsLike("exec Lab.dbo.import_PC002").isEmpty());
    EXPECT_TRUE(t.dialogs->questions.isEmpty());
    EXPECT_EQ(bench.SamplesSinceCheck, 3);
    bench.waitForLogs();
    QFile log(dir.filePath("PC_Active.csv"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(log.readAll()), "\r\n" + own + "\r\n");
}

// The log holds the reports in the order the counter sent them: those before the count's own
// report, the report, then the rest of a burst.
TEST_F(BenchFixture, ReportsAreLoggedInTheOrderTheCounterSentThem) {
    load();
    bench.SamplesSinceCheck = 3;
    addSample(2, "01100663");
    const QString before = counterReport({9000, 9000, 9000, 0, 0, 0}, 1, QString(), "01100999");
    const QString own = counterReport(kSample, 1, QString(), "01100663");
    const QString after = counterReport({8000, 800, 80, 0, 0, 0}, 1, QString(), "01100663");
    actions->outcomes.enqueue(ActionOutcome{"COUNT", own, false, {before}, {after}});
    t.dialogs->setNextAnswer(AnswerNo);
    bench.img_bath_Click(2);
    const QStringList saves = statementsLike("exec Lab.dbo.import_PC002");
    ASSERT_EQ(saves.size(), 1);
    EXPECT_TRUE(saves[0].contains("@pc2m = '1000'")) << saves[0].toStdString();
    bench.waitForLogs();
    QFile log(dir.filePath("PC_Active.csv"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(log.readAll()),
              "\r\n" + before + "\r\n" + own + "\r\n" + after + "\r\n");
}

} // namespace
