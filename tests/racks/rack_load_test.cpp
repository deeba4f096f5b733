/*
 * Tests how Rack loads a rack's outstanding tests from the fake LIMS into numbered positions and
 * result records. The fixture sets the employee's station and points the settings folder at a
 * temporary directory. load() queues rows under kRackColumns and then calls Rack_Load for rack
 * "R-12" and test group "PrtCount", so every test reads the rack only after that call has consumed
 * the queued answer. The cases cover creation and settings, how positions are placed and gaps
 * filled, header fields, and the text, status, DOPICTURE and run-number rules. They also cover
 * which record class each station gets, failed statements, and reloading and clearing.
 */
#include "employee/Employee.h"
#include "racks/Rack.h"
#include "results/PQM_FDM.h"
#include "results/PrtCount.h"
#include "results/Screen.h"
#include "results/Weights.h"
#include "support/LimsColumns.h"
#include "support/TestContext.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One LIMS row of a rack; the lab id doubles as the work-order number so that tests can tell
// where each row landed.
ResultSet::Row rackRow(const QVariant& position, const QString& labId,
                       const QString& status = "READY") {
    // The values follow the order of kRackColumns, which load() pushes with the rows, so a test
    // changes one field through kRackColumns.indexOf rather than by its place in this list.
    return {1021,
            "IN PROGRESS",
            57,
            "PARTICLE COUNT",
            position,
            QDateTime(QDate(2026, 1, 5), QTime(7, 0)),
            QVariant(),
            status,
            "NORMAL",
            1,
            "WO" + labId,
            labId,
            "QTAMIS",
            "ENG",
            0};
}

struct RackModel : ::testing::Test {
    // "PARTICLE COUNT" makes every record a PrtCount (see RecordClassFollowsTheStation); the
    // settings folder path needs its trailing slash because creation appends the file name to it.
    RackModel() {
        t.models.employee().Station = "PARTICLE COUNT";
        t.ctx.setSettingsFolder(settingsDir.path() + "/");
    }
    // Always the model's single rack; the creation test writes settings.txt before the first call,
    // because creation reads the settings then.
    Rack& rack() { return t.models.rack(); }
    // The rows must be queued before Rack_Load, which takes the next queued answer as the result
    // of its statement.
    void load(const QVector<ResultSet::Row>& rows) {
        t.lims->pushRows(kRackColumns, rows);
        rack().Rack_Load("R-12", "PrtCount");
    }

    // Declared before t, so the folder exists for the whole life of the context and is removed
    // only after it.
    QTemporaryDir settingsDir;
    TestContext t;
};

// Creation reads "name;value;comment" lines (two here, so Settings.count() is 2) and hands
// INSTRUMENT_ID to the station. It sets the lab code, starts with no positions and issues no LIMS
// statement.
TEST_F(RackModel, CreationSetsLabCodeLoadsSettingsAndStartsEmpty) {
    QFile file(settingsDir.filePath("settings.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("COMM_PORT;2;counter port\nINSTRUMENT_ID;PC-07;bench instrument\n");
    file.close();
    // With the connection string cleared, creation takes "lims.connection" from the install
    // config; the next test shows a preset string wins instead.
    t.ctx.setConnectionString(QString());
    InstallConfig config = InstallConfig::fromText("lims.connection = DSN=LAB;UID=bench\n");
    t.ctx.setConfig(config);

    Rack& r = rack();
    EXPECT_EQ(&r, &t.models.rack());
    EXPECT_EQ(r.Lab_Code, "QTAMIS");
    EXPECT_EQ(t.ctx.limsConnection(), "DSN=LAB;UID=bench");
    EXPECT_EQ(r.Settings.count(), 2);
    EXPECT_EQ(t.models.station().Instrument_Id, "PC-07");
    EXPECT_EQ(r.posCount(), 0);
    EXPECT_TRUE(r.Rack_id.isEmpty());
    EXPECT_TRUE(r.Rack_Desc.isEmpty());
    EXPECT_TRUE(t.lims->statements.isEmpty());
}

// The context already holds "DSN=TEST", so the config's "DSN=OTHER" is ignored.
TEST_F(RackModel, CreationKeepsAConnectionAlreadySet) {
    t.ctx.setConfig(InstallConfig::fromText("lims.connection = DSN=OTHER\n"));
    rack();
    EXPECT_EQ(t.ctx.limsConnection(), "DSN=TEST");
}

// positions gives one row each, and row n gets lab id "L<n>"; expectedCount is the resulting
// posCount().
struct LoadCase {
    const char* name;
    QVector<QVariant> positions;
    int expectedCount;
    // 1-based index → lab id; every other index must be an empty position.
    QMap<int, QString> filled;
};

// Names the case in test output instead of its bytes.
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

class RackLoadLayout : public RackModel, public ::testing::WithParamInterface<LoadCase> {};

// Pos(k) is 1-based while the stored Pos field is 0-based (k-1). Pos(0) and any index past the
// count give nullptr, and an unfilled index holds lab id "0", is inactive and has no status.
TEST_P(RackLoadLayout, PlacesRowsAndFillsGaps) {
    const LoadCase& c = GetParam();
    QVector<ResultSet::Row> rows;
    for (int i = 0; i < c.positions.size(); ++i)
        rows.append(rackRow(c.positions[i], QStringLiteral("L%1").arg(i + 1)));
    load(rows);

    Rack& r = rack();
    // ASSERT rather than EXPECT, so the loop never walks a count it did not expect.
    ASSERT_EQ(r.posCount(), c.expectedCount);
    EXPECT_EQ(r.Pos(0), nullptr);
    EXPECT_EQ(r.Pos(c.expectedCount + 1), nullptr);
    for (int k = 1; k <= r.posCount(); ++k) {
        const RackPositions* p = r.Pos(k);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Pos, k - 1) << "index " << k;
        if (c.filled.contains(k)) {
            EXPECT_EQ(p->Lab_Id, c.filled.value(k)) << "index " << k;
            EXPECT_TRUE(p->Active) << "index " << k;
        } else {
            EXPECT_EQ(p->Lab_Id, "0") << "index " << k;
            EXPECT_FALSE(p->Active) << "index " << k;
            EXPECT_TRUE(p->Status.isEmpty()) << "index " << k;
        }
    }
}

// Fewer than 20 rows pad to 20 positions, for example Gaps {1,2,5} leaves 3, 4 and 6-20 empty. A
// row whose position is not past the last one filled is appended after it: {3,1,2} gives L1 at 3,
// L2 at 4 and L3 at 5. Null, text, zero, negative and huge positions are appended too, but "4" as
// text still counts as 4. A position beyond kMaxFilledPosition is not filled up to; it is appended
// at cap+1.
INSTANTIATE_TEST_SUITE_P(
    Cases, RackLoadLayout,
    ::testing::Values(
        LoadCase{"Gaps", {1, 2, 5}, 20, {{1, "L1"}, {2, "L2"}, {5, "L3"}}},
        LoadCase{"TwentyFourRows",
                 [] {
                     // 24 positions, more than the 20-tile minimum, so the count follows the rows.
                     QVector<QVariant> v;
                     for (int i = 1; i <= 24; ++i)
                         v.append(i);
                     return v;
                 }(),
                 24,
                 [] {
                     QMap<int, QString> m;
                     for (int i = 1; i <= 24; ++i)
                         m.insert(i, QStringLiteral("L%1").arg(i));
                     return m;
                 }()},
        LoadCase{"ThirtyRowsKeptWhole",
                 [] {
                     // 30 rows are all kept, so no upper limit cuts the rack short at this size.
                     QVector<QVariant> v;
                     for (int i = 1; i <= 30; ++i)
                         v.append(i);
                     return v;
                 }(),
                 30,
                 [] {
                     QMap<int, QString> m;
                     for (int i = 1; i <= 30; ++i)
                         m.insert(i, QStringLiteral("L%1").arg(i));
                     return m;
                 }()},
        LoadCase{"UnknownRack", {}, 20, {}},
        LoadCase{"OutOfOrderAppended", {3, 1, 2}, 20, {{3, "L1"}, {4, "L2"}, {5, "L3"}}},
        LoadCase{"RepeatedAppended", {2, 2}, 20, {{2, "L1"}, {3, "L2"}}},
        LoadCase{"NullPositionAppended", {QVariant(), 3}, 20, {{1, "L1"}, {3, "L2"}}},
        LoadCase{"TextPositionAppended", {"x", "4"}, 20, {{1, "L1"}, {4, "L2"}}},
        LoadCase{"ZeroAndNegativeAppended", {0, -5}, 20, {{1, "L1"}, {2, "L2"}}},
        LoadCase{"AbsurdPositionNotFilledUpTo", {30000, 70000}, 20, {{1, "L1"}, {2, "L2"}}},
        LoadCase{"GapFillingStopsAtTheCap",
                 {Rack::kMaxFilledPosition, Rack::kMaxFilledPosition + 5},
                 Rack::kMaxFilledPosition + 1,
                 {{Rack::kMaxFilledPosition, "L1"}, {Rack::kMaxFilledPosition + 1, "L2"}}}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// Text fields are trimmed, yet Sample_Desc keeps the work-order text as sent. The rack header
// comes from the rows, but Rack_Date ends up as the second row's 2026-01-03 09:30, not the first
// row's 2026-01-05, while the second row's rack status is ignored.
TEST_F(RackModel, LoadFillsPositionsRecordsAndRackHeader) {
    QVector<ResultSet::Row> rows{rackRow(1, "01100663"), rackRow(2, "01100664")};
    rows[0][kRackColumns.indexOf("DESIRED_WEIGHT")] = " 5.0 ";
    rows[0][kRackColumns.indexOf("PRIORITY")] = " RUSH ";
    rows[0][kRackColumns.indexOf("RUN_NO")] = 2;
    rows[0][kRackColumns.indexOf("COMPONENT_CODE")] = " GBX ";
    rows[0][kRackColumns.indexOf("WORK_ORDER_NO")] = " 01100663 ";
    rows[1][kRackColumns.indexOf("RECEIVED_DATETIME")] = "2026-01-03 09:30:00";
    rows[1][kRackColumns.indexOf("CURRENT_RACK_STATUS")] = "ignored: not the first row";
    load(rows);

    Rack& r = rack();
    // The statement quotes the rack description and the test group as given to Rack_Load.
    EXPECT_EQ(t.lims->statements.last(),
              "exec labrack.dbo.outstanding_rackTests @rack_desc = 'R-12', @test_group = "
              "'PrtCount'");
    EXPECT_EQ(r.Rack_id, "1021");
    EXPECT_EQ(r.Rack_Status, "IN PROGRESS");
    EXPECT_EQ(r.Curr_User.toInt(), 57);
    EXPECT_EQ(r.Curr_Station, "PARTICLE COUNT");
    EXPECT_EQ(r.Rack_Date, QDateTime(QDate(2026, 1, 3), QTime(9, 30)));

    const RackPositions* p = r.Pos(1);
    EXPECT_EQ(p->TargetWeight, "5.0");
    EXPECT_EQ(p->Status, "READY");
    EXPECT_EQ(p->Init_Status, "READY");
    EXPECT_EQ(p->Priority, "RUSH");
    EXPECT_EQ(p->Run_No, 2);
    // Untrimmed, unlike Lab_Id, which is taken from the LAB_ID column.
    EXPECT_EQ(p->Sample_Desc, " 01100663 ");
    EXPECT_EQ(p->Lab_Id, "01100663");
    EXPECT_EQ(p->Component_Code, "GBX");
    EXPECT_FALSE(p->isSaved);

    // Each position, filled or empty, owns a record of the station's class; an empty one is
    // flagged isEmpty, has lab id "0" and no lab code.
    auto* rec = dynamic_cast<PrtCount*>(p->Rec.get());
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->Lab_Id, "01100663");
    EXPECT_EQ(rec->Lab_Code, "QTAMIS");
    EXPECT_EQ(rec->Run_No, 2);
    EXPECT_EQ(rec->Priority, "RUSH");
    EXPECT_EQ(rec->Status, "READY");
    EXPECT_FALSE(rec->isEmpty);

    const RackPositions* empty = r.Pos(3);
    auto* emptyRec = dynamic_cast<PrtCount*>(empty->Rec.get());
    ASSERT_NE(emptyRec, nullptr);
    EXPECT_TRUE(emptyRec->isEmpty);
    EXPECT_EQ(emptyRec->Lab_Id, "0");
    EXPECT_TRUE(emptyRec->Lab_Code.isEmpty());
}

// With no rows the rack still gets 20 empty positions, its old header is cleared, and the date
// comes from the injected clock rather than from any row.
TEST_F(RackModel, UnknownRackDatesTheLoadNowAndClearsHeader) {
    t.clock->set(QDateTime(QDate(2026, 2, 1), QTime(10, 0)));
    rack().Rack_Status = "old";
    rack().Rack_id = "99";
    load({});
    EXPECT_EQ(rack().posCount(), 20);
    EXPECT_TRUE(rack().Rack_id.isEmpty());
    EXPECT_TRUE(rack().Rack_Status.isEmpty());
    EXPECT_EQ(rack().Rack_Date, QDateTime(QDate(2026, 2, 1), QTime(10, 0)));
}

// "PENDING" becomes "DONE" in the position, its initial status and its record; an empty status
// leaves the position inactive but keeps its lab id, and " DONE " is trimmed.
TEST_F(RackModel, StatusPendingBecomesDoneAndEmptyStatusIsInactive) {
    load({rackRow(1, "A", "PENDING"), rackRow(2, "B", ""), rackRow(3, "C", " DONE ")});
    const Rack& r = rack();
    EXPECT_EQ(r.Pos(1)->Status, "DONE");
    EXPECT_EQ(r.Pos(1)->Init_Status, "DONE");
    EXPECT_TRUE(r.Pos(1)->Active);
    EXPECT_EQ(r.Pos(1)->Rec->Status, "DONE");
    EXPECT_FALSE(r.Pos(2)->Active);
    EXPECT_EQ(r.Pos(2)->Lab_Id, "B");
    EXPECT_EQ(r.Pos(3)->Status, "DONE");
}

// DOPICTURE is true only for values equal to one, whether int, text "1" or double 1.0; 0, 2, -1,
// null and "yes" give false.
TEST_F(RackModel, DoPictureOnlyForOne) {
    const QVector<std::pair<QVariant, bool>> cases{{1, true},           {"1", true},   {1.0, true},
                                                   {0, false},          {2, false},    {-1, false},
                                                   {QVariant(), false}, {"yes", false}};
    QVector<ResultSet::Row> rows;
    for (int i = 0; i < cases.size(); ++i) {
        rows.append(rackRow(i + 1, QString::number(i)));
        rows.last()[kRackColumns.indexOf("DOPICTURE")] = cases[i].first;
    }
    load(rows);
    for (int i = 0; i < cases.size(); ++i)
        EXPECT_EQ(rack().Pos(i + 1)->doPicture, cases[i].second)
            << cases[i].first.toString().toStdString();
}

// Station names match exactly, so "particle count" in lower case, "KF" and "" give no record at
// all, not even on empty positions. Position 2 is always an empty one, since only one row is
// loaded.
TEST_F(RackModel, RecordClassFollowsTheStation) {
    enum Kind { None, Count, Screening, Weighing, Pq };
    const QVector<std::pair<QString, Kind>> cases{{"PC", Count},
                                                  {"PARTICLE COUNT", Count},
                                                  {"SCREENING", Screening},
                                                  {"SCREEN", Screening},
                                                  {"SPAT", Screening},
                                                  {"VISUAL", Screening},
                                                  {"SCALE", Weighing},
                                                  {"WEIGH", Weighing},
                                                  {"PQM", Pq},
                                                  {"particle count", None},
                                                  {"KF", None},
                                                  {"", None}};
    for (const auto& [station, kind] : cases) {
        t.models.employee().Station = station;
        load({rackRow(1, "A")});
        const ResultRecord* rec = rack().Pos(1)->Rec.get();
        const ResultRecord* emptyRec = rack().Pos(2)->Rec.get();
        const std::string label = station.toStdString();
        switch (kind) {
        case None:
            EXPECT_EQ(rec, nullptr) << label;
            EXPECT_EQ(emptyRec, nullptr) << label;
            // continue skips the record checks below, which need a record.
            continue;
        case Count:
            EXPECT_NE(dynamic_cast<const PrtCount*>(rec), nullptr) << label;
            break;
        case Screening:
            EXPECT_NE(dynamic_cast<const Screen*>(rec), nullptr) << label;
            break;
        case Weighing:
            EXPECT_NE(dynamic_cast<const Weights*>(rec), nullptr) << label;
            break;
        case Pq:
            EXPECT_NE(dynamic_cast<const PQM_FDM*>(rec), nullptr) << label;
            break;
        }
        ASSERT_NE(rec, nullptr) << label;
        EXPECT_EQ(rec->Lab_Id, "A") << label;
        EXPECT_FALSE(rec->isEmpty) << label;
        ASSERT_NE(emptyRec, nullptr) << label;
        EXPECT_TRUE(emptyRec->isEmpty) << label;
    }
}

// Nulls become empty texts and a run number of 0. The empty status makes the position inactive,
// yet its record is still built as a filled one.
TEST_F(RackModel, NullsWhereNoneAreExpectedGiveEmptyTexts) {
    ResultSet::Row row = rackRow(1, "A");
    for (const char* column : {"RACK_ID", "STATUS", "PRIORITY", "RUN_NO", "WORK_ORDER_NO", "LAB_ID",
                               "LAB_CODE", "COMPONENT_CODE", "RECEIVED_DATETIME", "CURR_USER"})
        row[kRackColumns.indexOf(column)] = QVariant();
    load({row});
    const Rack& r = rack();
    ASSERT_EQ(r.posCount(), 20);
    EXPECT_TRUE(r.Rack_id.isEmpty());
    EXPECT_EQ(r.Curr_User.toString(), "");
    const RackPositions* p = r.Pos(1);
    EXPECT_TRUE(p->Status.isEmpty());
    EXPECT_FALSE(p->Active);
    EXPECT_EQ(p->Run_No, 0);
    EXPECT_TRUE(p->Lab_Id.isEmpty());
    EXPECT_FALSE(p->Rec->isEmpty);
    // Without a rack id there is nothing to acquire.
    t.lims->statements.clear();
    // Rack_Status_Update returns false and sends nothing while Rack_id is empty.
    EXPECT_FALSE(rack().Rack_Status_Update("GET"));
    EXPECT_TRUE(t.lims->statements.isEmpty());
}

// 70000 passes 16 bits and is kept whole; "5000000000" does not fit an int and, like "two",
// becomes 0.
TEST_F(RackModel, RunNumbersBeyondSixteenBitsAreKeptWhole) {
    QVector<ResultSet::Row> rows{rackRow(1, "A"), rackRow(2, "B"), rackRow(3, "C")};
    rows[0][kRackColumns.indexOf("RUN_NO")] = 70000;
    rows[1][kRackColumns.indexOf("RUN_NO")] = "5000000000";
    rows[2][kRackColumns.indexOf("RUN_NO")] = "two";
    load(rows);
    EXPECT_EQ(rack().Pos(1)->Run_No, 70000);
    EXPECT_EQ(rack().Pos(1)->Rec->Run_No, 70000);
    EXPECT_EQ(rack().Pos(2)->Run_No, 0);
    EXPECT_EQ(rack().Pos(3)->Run_No, 0);
}

// A statement that reports an error is discarded even if it also returns rows. Positions drop to
// 0, not the 20 of an unknown rack, the header stays as it was, and one alert carries the driver
// message.
TEST_F(RackModel, FailedStatementLeavesNoPositionsAndKeepsHeader) {
    load({rackRow(1, "A")});
    rack().Rack_Status = "before";

    // An error reported together with part of the rows: the answer is not used.
    StatementOutcome broken = rowsOutcome(kRackColumns, {rackRow(1, "X"), rackRow(2, "Y")});
    broken.errors.append(DbError{-2147467259, "Communication link failure"});
    t.lims->push(broken);
    rack().Rack_Load("R-12", "PrtCount");
    EXPECT_EQ(rack().posCount(), 0);
    EXPECT_EQ(rack().Rack_Status, "before");
    EXPECT_EQ(rack().Rack_id, "1021");
    ASSERT_EQ(t.dialogs->alerts.size(), 1);
    EXPECT_TRUE(t.dialogs->alerts.first().contains("Communication link failure"));

    // An answer without any columns is no answer either.
    t.lims->push(StatementOutcome{});
    rack().Rack_Load("R-12", "PrtCount");
    EXPECT_EQ(rack().posCount(), 0);
}

// Each load replaces all positions, so 24 then one row gives 20. Initialize_pos empties the
// positions and clears both the rack id and the description.
TEST_F(RackModel, ReloadReplacesAllPositionsAndInitializeClears) {
    QVector<ResultSet::Row> rows;
    for (int i = 1; i <= 24; ++i)
        rows.append(rackRow(i, QString::number(i)));
    load(rows);
    ASSERT_EQ(rack().posCount(), 24);
    load({rackRow(1, "only")});
    EXPECT_EQ(rack().posCount(), 20);
    EXPECT_EQ(rack().Pos(1)->Lab_Id, "only");
    EXPECT_EQ(rack().Pos(2)->Lab_Id, "0");

    rack().Rack_Desc = "R-12";
    rack().Initialize_pos();
    EXPECT_EQ(rack().posCount(), 0);
    EXPECT_TRUE(rack().Rack_id.isEmpty());
    EXPECT_TRUE(rack().Rack_Desc.isEmpty());
}

} // namespace
