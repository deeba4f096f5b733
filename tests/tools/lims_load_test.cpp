// The load tool's judgement: how it reads an answer, and the checks that turn what the benches
// were told and what the LIMS holds into faults. A check that cannot fire proves nothing, so
// each is shown firing on the fault it is for and staying quiet on its look-alikes.

#include "LimsFile.h"
#include "LoadCheck.h"
#include "LoadOptions.h"
#include "LoadReport.h"

#include "lims/DemoSeed.h"
#include "lims/EmbeddedLims.h"
#include "lims/SqliteDb.h"
#include "results/PrtCount.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace limsload;

namespace {

StatementOutcome rows(const QStringList& columns, const QVector<ResultSet::Row>& data) {
    StatementOutcome outcome;
    outcome.rows = ResultSet(columns, data);
    return outcome;
}

StatementOutcome errors(const QList<DbError>& list) {
    StatementOutcome outcome;
    outcome.errors = list;
    return outcome;
}

const QStringList kStatusColumns{QStringLiteral("ERROR"), QStringLiteral("MESSAGE")};
const QStringList kSaveColumns{QStringLiteral("STATUS"), QStringLiteral("LAB_ID"),
                               QStringLiteral("MESSAGE")};

Answer ok() {
    return Answer{};
}
Answer as(Verdict verdict) {
    return Answer{verdict, QStringLiteral("x")};
}

} // namespace

TEST(LoadAnswers, EachAnswerReadsAsTheBenchWouldTakeIt) {
    StatementOutcome lost = errors({DbError{20047, QStringLiteral("Write to the server failed")}});
    lost.run = StatementRun::Unknown;
    StatementOutcome notSent = errors({DbError{20009, QStringLiteral("Unable to connect")}});
    notSent.run = StatementRun::NotSent;
    struct Case {
        const char* what;
        Kind kind;
        StatementOutcome outcome;
        Verdict expected;
    };
    const Case cases[] = {
        {"save stored", Kind::Save, rows(kSaveColumns, {{"DONE", 1, ""}}), Verdict::Ok},
        {"save pending counts as stored", Kind::Save, rows(kSaveColumns, {{"PENDING", 1, ""}}),
         Verdict::Ok},
        {"save refused by the LIMS", Kind::Save,
         rows(kSaveColumns, {{"NOT_READY", 1, "no outstanding test"}}), Verdict::Refused},
        {"write answered without a row", Kind::Add, rows(kStatusColumns, {}), Verdict::Failed},
        {"bath ADD accepted", Kind::Add, rows(kStatusColumns, {{0, ""}}), Verdict::Ok},
        {"rack GET refused", Kind::Get, rows(kStatusColumns, {{1, "Rack is in use by A at B"}}),
         Verdict::Refused},
        {"an ERROR that is no number is no success", Kind::Put, rows(kStatusColumns, {{"x", ""}}),
         Verdict::Refused},
        {"a read with no rows is done", Kind::History, rows(kStatusColumns, {}), Verdict::Ok},
        {"informational entries are no failure", Kind::Save,
         StatementOutcome{ResultSet(kSaveColumns, {{"DONE", 1, ""}}),
                          {DbError{0, QStringLiteral("Changed database context to 'lab'.")}}},
         Verdict::Ok},
        {"an error list fails the statement", Kind::Save,
         errors({DbError{-2147467259, QStringLiteral("The statement did not run.")}}),
         Verdict::Failed},
        {"a time-out fails it", Kind::Outstanding,
         errors({DbError{kQueryTimeoutError, QStringLiteral("Query timeout expired")}}),
         Verdict::Failed},
        {"a save whose answer was lost is unknown", Kind::Save, lost, Verdict::Unknown},
        {"a save that never left the bench failed", Kind::Save, notSent, Verdict::Failed},
    };
    for (const Case& c : cases) {
        const Answer answer = readAnswer(c.kind, c.outcome);
        EXPECT_EQ(int(answer.verdict), int(c.expected)) << c.what;
        EXPECT_EQ(answer.text.isEmpty(), c.expected == Verdict::Ok) << c.what;
    }
    EXPECT_EQ(readAnswer(Kind::Get, rows(kStatusColumns, {{1, "Rack is in use by A at B"}})).text,
              QStringLiteral("Rack is in use by A at B"));
    EXPECT_TRUE(
        readAnswer(Kind::Save, rows(kSaveColumns, {{"NOT_READY", 1, "no outstanding test"}}))
            .text.startsWith(QLatin1String("NOT_READY")));
}

TEST(LoadChecks, SavesAreJudgedAgainstTheRowsStored) {
    // Bench 0 is employee 9001, bench 1 employee 9002.
    const auto save = [](int bench, qlonglong labId, Answer answer) {
        return SaveRecord{bench, 9001 + bench, QString::number(20000000 + labId), labId, 1, answer};
    };
    const auto held = [](QList<int> emps, const char* status) {
        return StoredCount{emps, QString::fromLatin1(status)};
    };
    struct Case {
        const char* what;
        std::vector<SaveRecord> saves;
        StoredCount stored;
        int lost, doubled, storedThoughFailed, inconsistent, storedOnce, unknownStored;
    };
    const Case cases[] = {
        {"done and stored once", {save(0, 1, ok())}, held({9001}, "DONE"), 0, 0, 0, 0, 1, 0},
        {"done, nothing stored", {save(0, 1, ok())}, held({}, "READY"), 1, 0, 0, 0, 0, 0},
        {"done, but the row is another bench's",
         {save(0, 1, ok()), save(1, 1, as(Verdict::Refused))},
         held({9002}, "DONE"),
         1,
         0,
         1,
         0,
         0,
         0},
        {"done, stored twice", {save(0, 1, ok())}, held({9001, 9001}, "DONE"), 0, 1, 0, 0, 0, 0},
        {"done answered to two benches",
         {save(0, 1, ok()), save(1, 1, ok())},
         held({9001, 9002}, "DONE"),
         0,
         1,
         0,
         0,
         0,
         0},
        {"answered failed, stored",
         {save(0, 1, as(Verdict::Failed))},
         held({9001}, "DONE"),
         0,
         0,
         1,
         0,
         0,
         0},
        {"refused, stored",
         {save(0, 1, as(Verdict::Refused))},
         held({9001}, "DONE"),
         0,
         0,
         1,
         0,
         0,
         0},
        {"answered failed, not stored",
         {save(0, 1, as(Verdict::Failed))},
         held({}, "READY"),
         0,
         0,
         0,
         0,
         0,
         0},
        {"unknown, stored",
         {save(0, 1, as(Verdict::Unknown))},
         held({9001}, "DONE"),
         0,
         0,
         0,
         0,
         0,
         1},
        {"unknown, not stored",
         {save(0, 1, as(Verdict::Unknown))},
         held({}, "READY"),
         0,
         0,
         0,
         0,
         0,
         0},
        {"a failed try, then done on the next visit",
         {save(0, 1, as(Verdict::Failed)), save(0, 1, ok())},
         held({9001}, "DONE"),
         0,
         0,
         0,
         0,
         1,
         0},
        {"a row the tracking does not show as done",
         {save(0, 1, ok())},
         held({9001}, "READY"),
         0,
         0,
         0,
         1,
         1,
         0},
        {"done in the tracking without a row",
         {save(0, 1, as(Verdict::Failed))},
         held({}, "DONE"),
         0,
         0,
         0,
         1,
         0,
         0},
    };
    for (const Case& c : cases) {
        const QHash<LabRun, StoredCount> stored{{LabRun{1, 1}, c.stored}};
        const SaveFindings f = checkSaves(c.saves, stored);
        EXPECT_EQ(f.lost.size(), c.lost) << c.what;
        EXPECT_EQ(f.doubled.size(), c.doubled) << c.what;
        EXPECT_EQ(f.storedThoughFailed.size(), c.storedThoughFailed) << c.what;
        EXPECT_EQ(f.inconsistent.size(), c.inconsistent) << c.what;
        EXPECT_EQ(f.storedOnce, c.storedOnce) << c.what;
        EXPECT_EQ(f.unknownStored, c.unknownStored) << c.what;
    }
}

TEST(LoadChecks, RackHeldByTwoBenchesOnlyWhenTheAnswersProveIt) {
    // Bench 0 holds rack 7 for certain from 10 (its GET answered) until 50 (its PUT sent).
    const auto hold = [](int bench, qint64 sent, qint64 answered, Answer get, qint64 put) {
        RackHold h;
        h.bench = bench;
        h.rackId = 7;
        h.getSent = sent;
        h.getAnswered = answered;
        h.getAnswer = get;
        h.putSent = put;
        return h;
    };
    const RackHold holder = hold(0, 5, 10, ok(), 50);
    RackHold neverReleased = holder;
    neverReleased.putSent = -1;
    struct Case {
        const char* what;
        RackHold first;
        RackHold other;
        std::size_t overlaps;
    };
    const Case cases[] = {
        {"a GET done inside the hold", holder, hold(1, 20, 30, ok(), 60), 1},
        {"a GET done after the PUT left", holder, hold(1, 51, 55, ok(), 80), 0},
        {"a GET sent before the holder's was answered", holder, hold(1, 9, 12, ok(), 80), 0},
        {"a GET answered after the PUT was sent", holder, hold(1, 40, 52, ok(), 80), 0},
        {"a refused GET inside the hold", holder, hold(1, 20, 30, as(Verdict::Refused), -1), 0},
        {"the same bench again", holder, hold(0, 20, 30, ok(), 40), 0},
        {"a GET done while a never released hold lasts", neverReleased,
         hold(1, 200, 300, ok(), 400), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findRackOverlaps({c.first, c.other}).size(), c.overlaps) << c.what;
    const std::vector<RackOverlap> found = findRackOverlaps({holder, hold(1, 20, 30, ok(), 60)});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].holder, 0);
    EXPECT_EQ(found[0].intruder, 1);
    EXPECT_EQ(found[0].at, 20);
}

TEST(LoadChecks, WritesReceivedMoreOftenThanSentAreResends) {
    const QString save = QStringLiteral("exec Lab.dbo.import_PC002 @labnumber = '1'");
    const QString get = QStringLiteral("exec labrack.dbo.rack_acquisition_upd @rack_id = 7");
    const std::vector<WriteRecord> writes{{Kind::Save, 0, save, ok()},
                                          {Kind::Get, 0, get, ok()},
                                          {Kind::Get, 0, get, as(Verdict::Refused)}};
    // The same GET sent twice and received twice is no resend; a save received twice is.
    const std::vector<Resend> resends = findResends(writes, {{save, 2}, {get, 2}});
    ASSERT_EQ(resends.size(), 1u);
    EXPECT_EQ(resends[0].statement, save);
    EXPECT_EQ(resends[0].sent, 1);
    EXPECT_EQ(resends[0].received, 2);
    // A statement cut before it reached the LIMS is received less often: no fault.
    EXPECT_TRUE(findResends(writes, {{save, 0}, {get, 1}}).empty());
}

TEST(LoadChecks, RacksLeftHeldNeedAnAnswerThatWasNotDone) {
    const auto hold = [](Answer get, qint64 put, Answer putAnswer) {
        RackHold h;
        h.bench = 2;
        h.rackId = 7;
        h.getAnswer = get;
        h.putSent = put;
        h.putAnswer = putAnswer;
        return h;
    };
    const std::vector<HeldRack> heldAtEnd{HeldRack{7, 2}};
    struct Case {
        const char* what;
        RackHold hold;
        bool unexplained;
    };
    const Case cases[] = {
        {"GET and PUT both done", hold(ok(), 10, ok()), true},
        {"GET refused", hold(as(Verdict::Refused), -1, ok()), true},
        {"GET outcome unknown", hold(as(Verdict::Unknown), -1, ok()), false},
        {"PUT failed", hold(ok(), 10, as(Verdict::Failed)), false},
        {"PUT outcome unknown", hold(ok(), 10, as(Verdict::Unknown)), false},
        {"never released", hold(ok(), -1, ok()), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findUnexplainedHeldRacks({c.hold}, heldAtEnd).size(), c.unexplained ? 1u : 0u)
            << c.what;
    EXPECT_EQ(findUnexplainedHeldRacks({}, heldAtEnd).size(), 1u) << "held with no GET at all";
}

TEST(LoadFigures, PercentilesAreMeasuredValuesByNearestRank) {
    std::vector<qint64> micros;
    for (int i = 100; i >= 1; --i)
        micros.push_back(i * 1000); // 1 ms to 100 ms, unsorted
    const LatencySummary s = summarize(micros);
    EXPECT_EQ(s.count, 100);
    EXPECT_DOUBLE_EQ(s.p50Ms, 50);
    EXPECT_DOUBLE_EQ(s.p95Ms, 95);
    EXPECT_DOUBLE_EQ(s.p99Ms, 99);
    EXPECT_DOUBLE_EQ(s.maxMs, 100);
    // One slow statement among few: p99 is the slow one, not a value between.
    const LatencySummary few = summarize({1000, 1000, 1000, 250000});
    EXPECT_DOUBLE_EQ(few.p50Ms, 1);
    EXPECT_DOUBLE_EQ(few.p99Ms, 250);
    EXPECT_EQ(summarize({}).count, 0);

    EXPECT_EQ(errorShape(QStringLiteral("Sample 20000012 is already in the bath of LOAD03 at "
                                        "position 3.")),
              QStringLiteral("Sample # is already in the bath of LOAD# at position #."));
    EXPECT_EQ(errorShape(QStringLiteral("Error[-2147467259] The link broke after 20 bytes")),
              QStringLiteral("Error[-2147467259] The link broke after # bytes"));
}

TEST(LoadOptions, ScheduleTimesAndCutsAreReadOrRefused) {
    EXPECT_EQ(parsePace(QStringLiteral("max")), 0.0);
    EXPECT_EQ(parsePace(QStringLiteral("0")), 0.0);
    EXPECT_EQ(parsePace(QStringLiteral("2.5")), 2.5);
    EXPECT_FALSE(parsePace(QStringLiteral("-1")));
    EXPECT_FALSE(parsePace(QStringLiteral("fast")));

    EXPECT_EQ(parseMilliseconds(QStringLiteral("20")), 20000);
    EXPECT_EQ(parseMilliseconds(QStringLiteral("20s")), 20000);
    EXPECT_EQ(parseMilliseconds(QStringLiteral("500ms")), 500);
    EXPECT_EQ(parseMilliseconds(QStringLiteral("2.5m")), 150000);
    EXPECT_FALSE(parseMilliseconds(QStringLiteral("2h")));
    EXPECT_FALSE(parseMilliseconds(QStringLiteral("-3s")));

    QString error;
    const auto steps =
        parseFaultSchedule(QStringLiteral("5s:delay_ms=200; 10s:drop_after_rows=0,delay_ms=50;"
                                          "11s:errors=50001:Injected.;12s:"),
                           &error);
    ASSERT_TRUE(steps) << error.toStdString();
    ASSERT_EQ(steps->size(), 4u);
    EXPECT_EQ((*steps)[0].atMs, 5000);
    EXPECT_EQ((*steps)[0].controlText, QStringLiteral("delay_ms = 200\n"));
    EXPECT_EQ((*steps)[1].controlText, QStringLiteral("drop_after_rows = 0\ndelay_ms = 50\n"));
    EXPECT_EQ((*steps)[2].controlText, QStringLiteral("errors = 50001:Injected.\n"));
    EXPECT_EQ((*steps)[3].atMs, 12000);
    EXPECT_TRUE((*steps)[3].controlText.isEmpty()) << "an empty step clears the faults";
    for (const char* bad :
         {"5s:delay=200", "soon:delay_ms=1", "5s delay_ms=1", "10s:delay_ms=1;5s:delay_ms=2"}) {
        error.clear();
        EXPECT_FALSE(parseFaultSchedule(QString::fromLatin1(bad), &error)) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }

    EXPECT_EQ(parseCutKinds(QStringLiteral("mixed"))->size(), 3u);
    EXPECT_FALSE(parseCutKinds(QStringLiteral("sometimes")));
    const auto targets = parseCutTargets(QStringLiteral("save, add"), &error);
    ASSERT_TRUE(targets);
    // The pieces match the bench's own texts.
    EXPECT_TRUE(PrtCount::saveStatement(QStringLiteral("1"), 1, 10, 1, 1, 1, 1, 1, 0, 0)
                    .contains(targets->at(0)));
    EXPECT_FALSE(parseCutTargets(QStringLiteral("save,everything"), &error));
}

TEST(LoadOptions, MixedCutsShareTheChanceEvenly) {
    using Cut = LinkCutProxy::Cut;
    const std::vector<LinkCutProxy::Rule> rules =
        cutRules({Cut::BeforeRequest, Cut::BeforeAnswer, Cut::DuringAnswer},
                 {QStringLiteral("import_PC002")}, 0.3, 2);
    ASSERT_EQ(rules.size(), 3u);
    // The proxy tries the rules in turn: the chance that rule k cuts is its own draw times the
    // chance that the rules before it did not.
    double before = 1.0;
    for (const LinkCutProxy::Rule& rule : rules) {
        EXPECT_NEAR(before * rule.probability, 0.1, 1e-12);
        before *= 1.0 - rule.probability;
        EXPECT_EQ(rule.times, 2);
    }
    // Everything cut: each kind a third.
    const auto all =
        cutRules({Cut::BeforeRequest, Cut::BeforeAnswer, Cut::DuringAnswer}, {QString()}, 1.0, -1);
    EXPECT_NEAR(all[0].probability, 1.0 / 3, 1e-12);
    EXPECT_NEAR(all[2].probability, 1.0, 1e-12);
}

// The reading of the LIMS file after a run, on a demo laboratory where a save, a bath entry and
// a batch were doubled by hand and a statement journaled twice.
TEST(LoadLimsFile, ReadsWhatTheChecksNeedSinceTheBaseline) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lab.sqlite"));
    QString message;
    ASSERT_TRUE(seedDemoLims(path, false, &message)) << message.toStdString();
    QString error;
    ASSERT_TRUE(addBenchEmployees(path, 2, &error)) << error.toStdString();
    ASSERT_TRUE(addBenchEmployees(path, 3, &error)) << "adding again keeps the ones there";

    const std::optional<LimsBaseline> baseline = readBaseline(path, &error);
    ASSERT_TRUE(baseline) << error.toStdString();
    const QString save = PrtCount::saveStatement(QStringLiteral("01100601"), 9001, 10, 6785, 2818,
                                                 408, 133, 18, 0, 0);
    qlonglong labId = 0;
    int runNo = 0;
    {
        EmbeddedLims lims(path);
        const StatementOutcome saved = lims.execute(save);
        ASSERT_TRUE(saved.errors.isEmpty());
        ASSERT_EQ(saved.rows.text(QStringLiteral("STATUS")), QStringLiteral("DONE"));
        labId = saved.rows.value(QStringLiteral("LAB_ID")).toLongLong();
        runNo = saved.rows.value(QStringLiteral("RUN_NO")).toInt();
        lims.execute(save); // refused now, but journaled a second time
        lims.execute(QStringLiteral(
            "exec labrack.dbo.set_PC_Bath @sampleId = '01100602', @extra = null, @empNum = 9002, "
            "@position = 1, @instrumentId = 'LOAD02', @action = 'ADD', @test = 0"));
        lims.execute(QStringLiteral("exec labrack.dbo.rack_acquisition_upd @rack_id = 1001, "
                                    "@emp_num = 9002, @station = 'PARTICLE COUNT', @action = "
                                    "'GET'"));
        SqliteDb& db = lims.db();
        // The faults, put in by hand.
        db.exec(QStringLiteral("INSERT INTO testgroup_pc(lab_id, run_no, emp_num) VALUES(?, ?, "
                               "9002)"),
                {labId, runNo});
        db.exec(QStringLiteral("INSERT INTO batch_details(batch_id, position, sample_id) SELECT "
                               "batch_id, 2, '01100602' FROM batches WHERE instrument_id = "
                               "'LOAD02'"));
        db.exec(QStringLiteral("INSERT INTO batches(batch_name, instrument_id, is_bath) "
                               "VALUES('BATH LOAD02', 'LOAD02', 1)"));
    }
    const std::optional<LimsState> state =
        readLimsState(path, {LabRun{labId, runNo}},
                      {QStringLiteral("LOAD01"), QStringLiteral("LOAD02")}, 3, *baseline, &error);
    ASSERT_TRUE(state) << error.toStdString();
    const StoredCount stored = state->saves.value(LabRun{labId, runNo});
    EXPECT_EQ(stored.empNums, (QList<int>{9001, 9002}));
    EXPECT_EQ(stored.trackingStatus, QStringLiteral("DONE"));
    EXPECT_EQ(state->received.value(save), 2);
    EXPECT_TRUE(state->journalComplete);
    EXPECT_EQ(state->openBathBatches.value(QStringLiteral("LOAD02")), 2);
    EXPECT_EQ(state->openBathBatches.value(QStringLiteral("LOAD01")), 0);
    EXPECT_EQ(state->bathRows.value(QStringLiteral("01100602")), 2);
    ASSERT_EQ(state->heldRacks.size(), 1u);
    EXPECT_EQ(state->heldRacks[0].rackId, 1001);
    EXPECT_EQ(state->heldRacks[0].bench, 1);

    // Rows from before the baseline are not the run's.
    const std::optional<LimsBaseline> after = readBaseline(path, &error);
    ASSERT_TRUE(after);
    const std::optional<LimsState> later =
        readLimsState(path, {LabRun{labId, runNo}}, {}, 3, *after, &error);
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->saves.value(LabRun{labId, runNo}).empNums.isEmpty());
    EXPECT_TRUE(later->received.isEmpty());

    EXPECT_FALSE(readBaseline(dir.filePath(QStringLiteral("missing.sqlite")), &error));
    EXPECT_FALSE(error.isEmpty());
}
