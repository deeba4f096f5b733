#include "bath/TestBench.h"
#include "employee/Employee.h"
#include "racks/Rack.h"
#include "results/Batch.h"
#include "results/PrtCount.h"
#include "support/FailingFileWriter.h"
#include "support/ScriptedActions.h"
#include "support/TestContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Counts per millilitre (volume 1) that code to the given 2/5/15 um codes.
const QList<qint64> kCheckPass{2000, 200, 60, 20, 5, 1};  // 18/15/13
const QList<qint64> kCheckFail{2000, 200, 100, 20, 5, 1}; // 18/15/14
const QList<qint64> kSample{1000, 100, 15, 8, 2, 0};      // 17/14/11

bool startsWith(const QString& sql, const char* prefix) {
    return sql.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// A LIMS that answers the bench's statements plausibly; tests change the answers they need.
// It keeps whether it holds the count of the sample being counted: a save stores it once, a
// second save is refused as the LIMS refuses it, and a link can be cut around a save.
struct BenchLims {
    enum class Cut { None, BeforeRequest, BeforeAnswer };

    QString historyIso = QStringLiteral("17/15/12");
    bool historyRow = true;
    QString saveStatus = QStringLiteral("DONE");
    QString redoStatus = QStringLiteral("READY");
    int outstanding = 12;
    // The next save's link is cut: before its request (it does not run) or before its answer
    // (it runs, the bench sees nothing).
    Cut cutNextSave = Cut::None;
    // Every statement fails as if the LIMS were out of reach.
    bool down = false;
    // The bath's ADD is refused with this message, or its link is broken.
    QString addRefusal;
    bool addBroken = false;
    bool holdsCount = false;
    int countsStored = 0;
    // Runs as a save reaches the LIMS.
    std::function<void()> onSave;

    static StatementOutcome broken(StatementRun run) {
        StatementOutcome outcome;
        outcome.errors.append(
            DbError{-2147467259, QStringLiteral("The connection to the LIMS broke.")});
        outcome.run = run;
        return outcome;
    }

    StatementOutcome answer(const QString& sql) {
        if (down)
            return broken(StatementRun::NotSent);
        if (startsWith(sql, "exec Lab.dbo.import_PC002")) {
            if (onSave)
                onSave();
            const Cut cut = std::exchange(cutNextSave, Cut::None);
            if (cut == Cut::BeforeRequest)
                return broken(StatementRun::Unknown);
            if (holdsCount)
                return rowsOutcome(
                    {"STATUS", "LAB_ID", "LAB_CODE", "RUN_NO", "MESSAGE"},
                    {{"NOT_READY", 555, "QTAMIS", 1, "Sample has no outstanding PrtCount test."}});
            const bool stored = saveStatus == "DONE" || saveStatus == "PENDING";
            holdsCount = holdsCount || stored;
            countsStored += stored ? 1 : 0;
            if (cut == Cut::BeforeAnswer)
                return broken(StatementRun::Unknown);
            return rowsOutcome({"STATUS", "LAB_ID", "LAB_CODE", "RUN_NO"},
                               {{saveStatus, 555, "QTAMIS", 1}});
        }
        if (startsWith(sql, "exec labrack.dbo.Get_RackSample"))
            return rowsOutcome({"RACK_DESC", "LAB_ID", "LAB_NUMBER", "STATUS", "RUN_NO"},
                               {{"R1", 555, "01100663", holdsCount ? "DONE" : "READY", 1}});
        if (startsWith(sql, "exec labrack.dbo.get_pc_history")) {
            if (!historyRow)
                return rowsOutcome({"STATUS", "ISO", "ISO_2", "ISO_5", "ISO_15"}, {});
            const QStringList parts = historyIso.split('/');
            // The sample's own count once it is stored, else an earlier sample's.
            return rowsOutcome({"STATUS", "ISO", "ISO_2", "ISO_5", "ISO_15", "LAB_ID"},
                               {{"DONE", historyIso, parts.value(0), parts.value(1), parts.value(2),
                                 holdsCount ? 555 : 444}});
        }
        if (startsWith(sql, "exec labrack.dbo.set_PC_Bath")) {
            if (sql.contains("@action = 'ADD'") && addBroken)
                return broken(StatementRun::NotSent);
            if (sql.contains("@action = 'ADD'") && !addRefusal.isEmpty())
                return rowsOutcome({"ERROR", "MESSAGE"}, {{1, addRefusal}});
            return rowsOutcome({"ERROR", "MESSAGE"}, {{0, ""}});
        }
        if (startsWith(sql, "exec labrack.dbo.Get_PC_Bath_OldestRack"))
            return rowsOutcome({"RACK_DESC"}, {{"R-OLD"}});
        if (startsWith(sql, "exec labrack.dbo.get_batch_samples"))
            return rowsOutcome({"DETAIL_ID", "BATCH_ID", "POSITION", "SAMPLE_ID", "RUN_NO",
                                "SAMPLE_TYPE", "STATUS", "WEIGHT", "EXTRA", "PRIORITY", "ERROR"},
                               {});
        if (startsWith(sql, "exec Lab.dbo.labtrack_inserttest")) {
            // A repeat is a new test, waiting for its count.
            holdsCount = holdsCount && redoStatus != "READY";
            return rowsOutcome({"STATUS"}, {{redoStatus}});
        }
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
        t.models.employee().Emp_Num = 57;
        t.models.employee().Full_name = "Ana Silva";
        t.models.station().Instrument_Id = "PC002";
        t.ctx.setSettingsFolder(dir.path() + "/");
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
        t.models.rack().Load_Software_settings();
        t.models.rack().Rack_Desc = "R1";
        t.models.rack().Rack_id = "101";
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
    TestBench& bench = t.models.bench();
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
    EXPECT_EQ(bench.bath[2].pictureState, "retest");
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

QString fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

// Polls until the file reads as expected (a disk that answers again) or five seconds pass.
QString waitForText(const QString& path, const QString& expected) {
    QElapsedTimer waited;
    waited.start();
    while (fileText(path) != expected && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return fileText(path);
}

// Each count's log line is on disk when its save reaches the LIMS: a stop in between leaves no
// stored count without its line. The disk is slow to sync (a moment's stall each count).
TEST_F(BenchFixture, CountsLogLineIsOnDiskBeforeItsSave) {
    auto disk = std::make_shared<FailingFileWriter>(1 << 20);
    t.ctx.setFiles(disk);
    load();
    QList<int> syncedAtSave;
    lims.onSave = [&] {
        syncedAtSave.append(disk->syncsDone());
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QString lab = QStringLiteral("011006%1").arg(10 + i);
        bench.SamplesSinceCheck = 3;
        lims.holdsCount = false;
        ASSERT_TRUE(addSample(2, lab));
        actions->count(counterReport(kSample, 1, QString(), lab));
        t.dialogs->setNextAnswer(AnswerNo);
        disk->setStalled(true);
        std::thread release([&disk] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            disk->setStalled(false);
        });
        bench.img_bath_Click(2);
        release.join();
        ASSERT_EQ(syncedAtSave.size(), i + 1);
        EXPECT_EQ(syncedAtSave.last(), i + 1);
    }
    EXPECT_TRUE(t.dialogs->alerts.isEmpty()) << t.dialogs->alerts.join("|").toStdString();
}

// A log disk that stops answering gets the message once; the saves go out, the bench goes on,
// and the lines reach the file in order when the disk answers.
TEST_F(BenchFixture, StalledLogDiskGetsTheMessageAndTheBenchGoesOn) {
    auto disk = std::make_shared<FailingFileWriter>(1 << 20);
    t.ctx.setFiles(disk);
    bench.setLogWriteBound(std::chrono::milliseconds(200));
    load();
    bench.SamplesSinceCheck = 3;
    ASSERT_TRUE(addSample(2, "01100663"));
    ASSERT_TRUE(addSample(3, "01100664"));
    disk->setStalled(true);
    const QString first = counterReport(kSample, 1, QString(), "01100663");
    actions->count(first);
    t.dialogs->setNextAnswer(AnswerNo);
    bench.img_bath_Click(2);
    EXPECT_EQ(t.dialogs->alerts, QStringList{"Could not create PC active log file"});
    EXPECT_EQ(statementsLike("exec Lab.dbo.import_PC002").size(), 1);
    EXPECT_TRUE(bench.bath[2].isFree());

    // The next count is neither held up again nor told again.
    lims.holdsCount = false;
    const QString second = counterReport(kSample, 1, QString(), "01100664");
    actions->count(second);
    t.dialogs->setNextAnswer(AnswerNo);
    bench.img_bath_Click(3);
    EXPECT_EQ(t.dialogs->alerts.size(), 1);
    EXPECT_EQ(statementsLike("exec Lab.dbo.import_PC002").size(), 2);

    disk->setStalled(false);
    const QString expected = "\r\n" + first + "\r\n" + second + "\r\n";
    EXPECT_EQ(waitForText(dir.filePath("PC_Active.csv"), expected), expected);
    EXPECT_TRUE(bench.waitForLogs());
    EXPECT_EQ(t.dialogs->alerts.size(), 1);
}

#ifdef Q_OS_UNIX
// A FIFO in place of the active log: opening it for writing waits for a reader that never
// comes. The bench says so and goes on; a reader at last gets the line.
TEST_F(BenchFixture, FifoInPlaceOfTheLogDoesNotFreezeTheBench) {
    const QByteArray fifo = QFile::encodeName(dir.filePath("PC_Active.csv"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    bench.setLogWriteBound(std::chrono::milliseconds(300));
    load();
    bench.SamplesSinceCheck = 3;
    ASSERT_TRUE(addSample(2, "01100663"));
    const QString report = counterReport(kSample, 1, QString(), "01100663");
    actions->count(report);
    t.dialogs->setNextAnswer(AnswerNo);
    bench.img_bath_Click(2);
    EXPECT_EQ(t.dialogs->alerts.value(0), "Could not create PC active log file");
    EXPECT_EQ(statementsLike("exec Lab.dbo.import_PC002").size(), 1);
    EXPECT_TRUE(bench.bath[2].isFree());

    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    QByteArray received;
    QElapsedTimer waited;
    waited.start();
    while (!received.contains(report.toLatin1()) && waited.elapsed() < 5000) {
        char buffer[4096];
        const ssize_t n = ::read(reader, buffer, sizeof buffer);
        if (n > 0)
            received.append(buffer, n);
        else
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ::close(reader);
    EXPECT_TRUE(received.contains(report.toLatin1() + "\r\n")) << received.toStdString();
}
#endif

TEST_F(BenchFixture, StrayReportsAreLoggedNotJudged) {
    load();
    bench.SamplesSinceCheck = 3;
    addSample(2, "01100663");
    const QString stray = counterReport({9000, 9000, 9000, 0, 0, 0}, 1, QString(), "01100999");
    const QString own = counterReport(kSample, 1, QString(), "01100663");
    actions->count(own, false, {stray});
    t.dialogs->setNextAnswer(AnswerNo);
    bench.img_bath_Click(2);
    const QStringList saves = statementsLike("exec Lab.dbo.import_PC002");
    ASSERT_EQ(saves.size(), 1);
    EXPECT_TRUE(saves[0].contains("@pc2m = '1000'")) << saves[0].toStdString();
    bench.waitForLogs();
    QFile log(dir.filePath("PC_Active.csv"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(log.readAll()), "\r\n" + stray + "\r\n" + own + "\r\n");
}

// The bench's debug log lines (category orvane.lims) while it lives.
struct DebugLogLines {
    DebugLogLines() {
        lines().clear();
        m_previous = qInstallMessageHandler(&DebugLogLines::handle);
    }
    ~DebugLogLines() { qInstallMessageHandler(m_previous); }
    static QStringList& lines() {
        static QStringList all;
        return all;
    }
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
        if (context.category && QLatin1String(context.category) == QLatin1String("orvane.lims"))
            lines().append(message);
    }
    QtMessageHandler m_previous;
};

// A sample counted at bath position 3 and handed to the save, as a technician does it.
struct UnsavedFixture : BenchFixture {
    static constexpr const char* kLab = "01100663";
    void countSample() {
        load();
        bench.SamplesSinceCheck = 3;
        ASSERT_TRUE(addSample(2, kLab));
        actions->count(counterReport(kSample, 1, QString(), kLab));
        bench.img_bath_Click(2);
    }
    QString pendingFile() const {
        return dir.filePath(QStringLiteral("PC_Unsaved_") + kLab + ".txt");
    }
    int saves() const { return int(statementsLike("exec Lab.dbo.import_PC002").size()); }
    DebugLogLines log;
};

// The link broke after the save ran: the read-back finds the count stored and the bench goes on
// as after any save, with no alert; the LIMS holds the count once.
TEST_F(UnsavedFixture, SaveCutAfterItRanCarriesOnAsSaved) {
    lims.cutNextSave = BenchLims::Cut::BeforeAnswer;
    t.dialogs->setNextAnswer(AnswerNo);
    countSample();
    EXPECT_TRUE(t.dialogs->alerts.isEmpty()) << t.dialogs->alerts.join("|").toStdString();
    ASSERT_EQ(t.dialogs->questions.size(), 1);
    EXPECT_TRUE(t.dialogs->questions.first().contains("Do you want to rerun the sample?"));
    EXPECT_EQ(saves(), 1);
    EXPECT_EQ(lims.countsStored, 1);
    EXPECT_TRUE(bench.bath[2].isFree()); // answered No: the sample left the bath
    EXPECT_TRUE(bench.pendingCounts().isEmpty());
    EXPECT_FALSE(QFile::exists(pendingFile()));
    EXPECT_EQ(bench.lbl_ActiveWo, "12");
    EXPECT_TRUE(log.lines().join("\n").contains("carried on as saved"))
        << log.lines().join("\n").toStdString();
}

// A refusal is read back too: a save refused because the LIMS already holds the count (an
// earlier save whose answer was lost) is a saved count. What the LIMS said is shown.
TEST_F(UnsavedFixture, RefusalOfAStoredCountIsASave) {
    lims.holdsCount = true;
    t.dialogs->setNextAnswer(AnswerNo);
    countSample();
    EXPECT_EQ(t.dialogs->alerts, QStringList{"Sample has no outstanding PrtCount test."});
    EXPECT_EQ(t.dialogs->questions.size(), 1);
    EXPECT_TRUE(bench.pendingCounts().isEmpty());
}

// The link broke before the save ran: one alert, the count stays on its position as not saved,
// on disk, and is sent once more when the technician asks, after the LIMS is back.
TEST_F(UnsavedFixture, SaveCutBeforeItRanStaysPendingUntilSentAgain) {
    // The count is on disk before its save leaves the bench.
    bool onDiskAtSave = false;
    lims.onSave = [&] {
        onDiskAtSave = QFile::exists(pendingFile());
    };
    lims.cutNextSave = BenchLims::Cut::BeforeRequest;
    countSample();
    EXPECT_TRUE(onDiskAtSave);
    ASSERT_EQ(t.dialogs->alerts.size(), 1);
    const QString alert = t.dialogs->alerts.first();
    EXPECT_TRUE(alert.startsWith("The count of sample 01100663 was not saved."))
        << alert.toStdString();
    EXPECT_TRUE(alert.contains("bath position 3")) << alert.toStdString();
    EXPECT_FALSE(alert.contains("Error[")) << alert.toStdString();
    EXPECT_TRUE(t.dialogs->questions.isEmpty());
    EXPECT_EQ(lims.countsStored, 0);
    const BathSlot& slot = bench.bath[2];
    EXPECT_TRUE(slot.unsaved);
    EXPECT_EQ(slot.inBathCaption, "NOT SAVED");
    EXPECT_EQ(slot.picture(), "bttn_bath_unsaved.gif");
    EXPECT_TRUE(QFile::exists(pendingFile()));
    ASSERT_TRUE(bench.pendingCounts().contains(kLab));
    EXPECT_EQ(bench.pendingCounts()[kLab].counts[0], 1000);
    // The bath timer leaves it alone.
    t.clock->advance(600);
    bench.Timer1_Timer();
    EXPECT_EQ(slot.inBathCaption, "NOT SAVED");

    // Touched: send it again (yes), then no rerun. No count window opens for it.
    t.dialogs->alerts.clear();
    t.dialogs->setNextAnswer(AnswerYes);
    t.dialogs->setNextAnswer(AnswerNo);
    bench.img_bath_Click(2);
    EXPECT_EQ(actions->asked.size(), 1);
    EXPECT_TRUE(t.dialogs->alerts.isEmpty()) << t.dialogs->alerts.join("|").toStdString();
    ASSERT_EQ(t.dialogs->questions.size(), 2);
    EXPECT_EQ(t.dialogs->questions[0],
              "The count [17/14/11] of sample 01100663 is not saved at the LIMS.  Do you want to "
              "send it again?");
    EXPECT_TRUE(t.dialogs->questions[1].contains("Current count is [17/14/11]"));
    EXPECT_EQ(saves(), 2);
    EXPECT_EQ(lims.countsStored, 1);
    EXPECT_TRUE(bench.bath[2].isFree());
    EXPECT_FALSE(QFile::exists(pendingFile()));
    EXPECT_TRUE(bench.pendingCounts().isEmpty());
}

// The LIMS went out of reach as the save was sent and stays so for the read-back: the bench
// cannot know and says so. Sent again once the LIMS is back, the read-back finds the count that
// had been stored, and it is not sent a second time.
TEST_F(UnsavedFixture, UnconfirmedSaveIsReadBackBeforeItIsSentAgain) {
    lims.cutNextSave = BenchLims::Cut::BeforeAnswer;
    lims.onSave = [&] {
        lims.down = true; // from the read-back on
    };
    countSample();
    ASSERT_EQ(t.dialogs->alerts.size(), 1) << t.dialogs->alerts.join("|").toStdString();
    EXPECT_TRUE(t.dialogs->alerts.first().startsWith(
        "The LIMS could not be reached to confirm the count of sample 01100663: it may have been "
        "saved."))
        << t.dialogs->alerts.first().toStdString();
    EXPECT_TRUE(bench.bath[2].unsaved);

    // Still out of reach: nothing is sent.
    t.dialogs->alerts.clear();
    t.dialogs->setNextAnswer(AnswerYes);
    bench.img_bath_Click(2);
    EXPECT_EQ(t.dialogs->alerts,
              QStringList{"The LIMS could not be reached; the count of sample 01100663 was not "
                          "sent.  Try again later."});
    EXPECT_EQ(saves(), 1);

    lims.onSave = nullptr;
    lims.down = false;
    t.dialogs->alerts.clear();
    t.dialogs->setNextAnswer(AnswerYes);
    t.dialogs->setNextAnswer(AnswerYes); // rerun
    bench.img_bath_Click(2);
    EXPECT_TRUE(t.dialogs->alerts.isEmpty()) << t.dialogs->alerts.join("|").toStdString();
    EXPECT_EQ(saves(), 1);
    EXPECT_EQ(lims.countsStored, 1);
    EXPECT_EQ(statementsLike("exec Lab.dbo.labtrack_inserttest").size(), 1);
    // A rerun was agreed: the sample stays, ready to be counted again at the next touch.
    EXPECT_FALSE(bench.bath[2].unsaved);
    EXPECT_EQ(bench.bath[2].inBathCaption, "START");
    EXPECT_FALSE(QFile::exists(pendingFile()));
    actions->close();
    bench.img_bath_Click(2);
    EXPECT_EQ(actions->asked.size(), 2);
}

TEST_F(UnsavedFixture, DiscardedCountIsGone) {
    lims.cutNextSave = BenchLims::Cut::BeforeRequest;
    countSample();
    ASSERT_TRUE(bench.bath[2].unsaved);
    const int sent = int(t.lims->statements.size());
    // Not sent again (no), but discarded (yes).
    t.dialogs->setNextAnswer(AnswerNo);
    t.dialogs->setNextAnswer(AnswerYes);
    bench.img_bath_Click(2);
    EXPECT_EQ(t.dialogs->questions.last(),
              "Do you want to discard the count [17/14/11] of sample 01100663?  It will not reach "
              "the LIMS.");
    EXPECT_TRUE(statementsLike("exec Lab.dbo.import_PC002").size() == 1);
    EXPECT_EQ(statementsLike("exec labrack.dbo.Get_RackSample").size(), 1); // the first read-back
    EXPECT_GE(int(t.lims->statements.size()), sent);
    EXPECT_FALSE(bench.bath[2].unsaved);
    EXPECT_EQ(bench.bath[2].labNumber(), kLab); // still in the bath, to be counted again
    EXPECT_FALSE(QFile::exists(pendingFile()));
    EXPECT_TRUE(bench.pendingCounts().isEmpty());
    // Answered no twice, or closed: the count stays.
    lims.cutNextSave = BenchLims::Cut::BeforeRequest;
    actions->count(counterReport(kSample, 1, QString(), kLab));
    bench.img_bath_Click(2);
    ASSERT_TRUE(bench.bath[2].unsaved);
    t.dialogs->setNextAnswer(AnswerNo);
    t.dialogs->setNextAnswer(AnswerNo);
    bench.img_bath_Click(2);
    t.dialogs->setNextAnswer(AnswerClosed);
    bench.img_bath_Click(2);
    EXPECT_TRUE(bench.bath[2].unsaved);
    EXPECT_TRUE(QFile::exists(pendingFile()));
}

// A pending count outlives the bench: a new bench on the same folder shows it on its position
// again, unless the read-back finds it stored (a bench stopped after the save ran, before it
// heard the answer), which drops it. Loading sends no save.
TEST_F(UnsavedFixture, PendingCountSurvivesARestart) {
    lims.cutNextSave = BenchLims::Cut::BeforeRequest;
    countSample();
    ASSERT_TRUE(QFile::exists(pendingFile()));
    for (const bool storedMeanwhile : {false, true}) {
        SCOPED_TRACE(storedMeanwhile ? "stored meanwhile" : "not stored");
        lims.holdsCount = storedMeanwhile;
        const int saved = saves();
        const std::unique_ptr<TestBench> restartedBench = t.models.newBench();
        TestBench& restarted = *restartedBench;
        restarted.logFolder = dir.path();
        restarted.Load();
        EXPECT_EQ(saves(), saved);
        if (storedMeanwhile) {
            EXPECT_TRUE(restarted.bath[2].isFree());
            EXPECT_TRUE(restarted.pendingCounts().isEmpty());
            EXPECT_FALSE(QFile::exists(pendingFile()));
            EXPECT_TRUE(log.lines().join("\n").contains("is held by the LIMS"));
        } else {
            EXPECT_EQ(restarted.bath[2].labNumber(), kLab);
            EXPECT_EQ(restarted.bath[2].rackDesc, "R1");
            EXPECT_TRUE(restarted.bath[2].unsaved);
            EXPECT_EQ(restarted.pendingCounts().value(kLab), bench.pendingCounts().value(kLab));
        }
    }
}

// A bench stopped between writing the count's file and sending its save: the next start reads
// back, finds the test still waiting, and shows the count as not saved without sending it.
TEST_F(UnsavedFixture, CountWrittenButNeverSentIsShownAfterAStart) {
    PendingCount count;
    count.labNumber = kLab;
    count.position = 5;
    count.rackDesc = "R7";
    count.instrumentId = "PC002";
    count.empNum = 57;
    count.volume = 1;
    count.counts = {1000, 100, 15, 8, 2, 0, 0};
    count.codeString = "17/14/11";
    ASSERT_TRUE(PendingCounts(dir.path()).store(count));
    // Another instrument's count in the same folder is not this bench's.
    PendingCount other = count;
    other.labNumber = "01100999";
    other.instrumentId = "PC009";
    ASSERT_TRUE(PendingCounts(dir.path()).store(other));
    load();
    EXPECT_EQ(bench.bath[5].labNumber(), kLab);
    EXPECT_EQ(bench.bath[5].rackDesc, "R7");
    EXPECT_TRUE(bench.bath[5].unsaved);
    EXPECT_EQ(bench.pendingCounts().keys(), QStringList{kLab});
    EXPECT_EQ(saves(), 0);
    EXPECT_TRUE(statementsLike("exec labrack.dbo.set_PC_Bath").isEmpty());
    // Sent at the technician's word, once.
    t.dialogs->setNextAnswer(AnswerYes);
    t.dialogs->setNextAnswer(AnswerYes);
    bench.img_bath_Click(5);
    EXPECT_EQ(saves(), 1);
    EXPECT_EQ(lims.countsStored, 1);
    EXPECT_TRUE(statementsLike("exec Lab.dbo.import_PC002")
                    .first()
                    .contains("@pc2m = '1000', @pc5m = '100', @pc15m = '15'"));
    EXPECT_TRUE(statementsLike("exec Lab.dbo.import_PC002").first().contains("@empnum = 57"));
}

} // namespace
