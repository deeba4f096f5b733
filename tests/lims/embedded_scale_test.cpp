// The embedded LIMS with a larger laboratory: its answers about the demo's samples are those of
// the demo alone, and the per-rack summary of outstanding tests stays equal to the tests.
#include "lims/DemoSeed.h"
#include "lims/EmbeddedLims.h"
#include "lims/LimsTestLab.h"
#include "lims/RackSummary.h"
#include "lims/ScaleSeed.h"

#include <atomic>
#include <sqlite3.h>
#include <thread>
#include <vector>

namespace {

// Every row of an answer as text, columns included.
QStringList rowsOf(ResultSet rs) {
    QStringList lines{rs.columns().join('|')};
    for (rs.moveFirst(); !rs.atEnd(); rs.moveNext()) {
        QStringList values;
        for (int i = 0; i < rs.columns().size(); ++i)
            values.append(rs.value(i).toString());
        lines.append(values.join('|'));
    }
    return lines;
}

// One line per row, as the test output shows it.
std::string dump(ResultSet rs) {
    return rowsOf(std::move(rs)).join('\n').toStdString();
}

// The rows of the rack list that belong to the demo's racks.
std::string demoRacks(ResultSet rs) {
    QStringList lines = rowsOf(std::move(rs));
    QStringList kept{lines.takeFirst()};
    for (const QString& line : lines)
        if (line.section('|', 1, 1).startsWith("PC RACK") ||
            line.section('|', 1, 1).startsWith("SCREEN") ||
            line.section('|', 1, 1).startsWith("KF"))
            kept.append(line);
    return kept.join('\n').toStdString();
}

struct ScaleFixture : ::testing::Test {
    ScaleFixture() {
        small.rows("exec labrack.dbo.Get_PC_Bath_OldestRack @labcode = 'QTAMIS'"); // seeds
        large.rows("exec labrack.dbo.Get_PC_Bath_OldestRack @labcode = 'QTAMIS'");
        SqliteTransaction tx(large.lims->db(), true);
        insertScaleData(*large.lims, ScaleSize{1000, 10000});
        tx.commit();
    }
    // The statements about one demo sample the bench sends.
    static QStringList sampleStatements(const QString& labNumber) {
        return {QStringLiteral("exec labrack.dbo.get_pc_history 'QTAMIS', '%1'").arg(labNumber),
                QStringLiteral("exec labrack.dbo.Get_RackSample  @lab_number = '%1', @lab_code = "
                               "'QTAMIS', @lab_id = null, @test_group = 'PrtCount', "
                               "@weight_required = 0, @showWeighed = 0, @status = 'READY', "
                               "@test = 'n' ")
                    .arg(labNumber),
                QStringLiteral("exec labrack.dbo.Get_RackSample  @lab_number = '%1', @lab_code = "
                               "null, @lab_id = null, @test_group = 'PrtCount', @status = null")
                    .arg(labNumber)};
    }
    LimsTestLab small;
    LimsTestLab large;
};

TEST_F(ScaleFixture, DemoSamplesAnswerAsInTheDemoAlone) {
    ASSERT_GT(large.scalar("SELECT COUNT(*) FROM pc_history").toInt(), 10000);
    for (int n = 0; n < 180; ++n) {
        const QString labNumber = QStringLiteral("%1").arg(1100601 + n, 8, 10, QLatin1Char('0'));
        for (const QString& sql : sampleStatements(labNumber))
            EXPECT_EQ(dump(large.rows(sql)), dump(small.rows(sql))) << sql.toStdString();
    }
    for (int r = 1; r <= 12; ++r) {
        const QString sql = QStringLiteral("exec labrack.dbo.outstanding_rackTests @rack_desc = "
                                           "'PC RACK %1', @test_group = 'PrtCount'")
                                .arg(r, 2, 10, QLatin1Char('0'));
        EXPECT_EQ(dump(large.rows(sql)), dump(small.rows(sql))) << sql.toStdString();
    }
    for (const char* priority : {"null", "'RUSH'", "'RETEST'"}) {
        for (const char* group : {"'PrtCount'", "'SCREEN'", "null"}) {
            const QString sql = QStringLiteral("labrack.dbo.outstanding_racks  @lab_code = "
                                               "'QTAMIS' , @test_group = %1 , @priority = %2")
                                    .arg(QLatin1String(group), QLatin1String(priority));
            EXPECT_EQ(demoRacks(large.rows(sql)), demoRacks(small.rows(sql))) << sql.toStdString();
        }
    }
    // The scale's own samples are found through the same statements.
    EXPECT_EQ(large.rows(sampleStatements("20000500").at(1)).text("RACK_DESC"), "SCALE RACK 0005");
    EXPECT_EQ(large.rows(sampleStatements("20000500").at(0)).text("STATUS"), "ENTERED");
}

// The rack list from the summary equals the list computed from the tests themselves, after
// every kind of change the bench and the other stations make.
TEST_F(ScaleFixture, SummaryFollowsEveryChange) {
    SqliteDb& db = large.lims->db();
    const auto fromTests = [&] {
        return dump(db.query(
            "SELECT s.rack_id AS rack, t.test_group AS grp, upper(t.priority) AS priority, "
            "COUNT(*) AS tests, CAST(MIN(s.received_datetime) AS TEXT) AS oldest "
            "FROM samples s JOIN lab_tracking t ON t.lab_id = s.lab_id "
            "WHERE s.rack_id IS NOT NULL AND t.status = 'READY' AND t.test_action IS NULL "
            "AND t.run_no = (SELECT MAX(x.run_no) FROM lab_tracking x WHERE x.lab_id = t.lab_id "
            "AND x.test_group = t.test_group) "
            "GROUP BY s.rack_id, t.test_group, upper(t.priority) ORDER BY 1, 2, 3"));
    };
    const auto summary = [&] {
        return dump(db.query("SELECT rack_id AS rack, test_group AS grp, priority, "
                             "test_count AS tests, CAST(oldest_received AS TEXT) AS oldest "
                             "FROM rack_summary ORDER BY 1, 2, 3"));
    };
    // The open tests of each group, as the outstanding-test count reads them, and as kept.
    const auto groupsFromTests = [&] {
        return dump(db.query("SELECT upper(lab_code) AS lab, upper(test_group) AS grp, COUNT(*) "
                             "AS tests FROM lab_tracking WHERE status = 'READY' AND test_action "
                             "IS NULL AND lab_code IS NOT NULL GROUP BY 1, 2 ORDER BY 1, 2"));
    };
    const auto groupsKept = [&] {
        return dump(db.query("SELECT upper(lab_code) AS lab, upper(test_group) AS grp, "
                             "open_count AS tests FROM group_summary WHERE open_count <> 0 "
                             "ORDER BY 1, 2"));
    };
    // The priority list's kept counts, and those computed afresh from the rack summary.
    const auto prioritiesKept = [&] {
        return dump(db.query("SELECT upper(lab_code) AS lab, upper(test_group) AS grp, priority, "
                             "rack_count AS racks, test_count AS tests FROM priority_summary "
                             "WHERE rack_count <> 0 OR test_count <> 0 ORDER BY 1, 2, 3")) +
               "\n" +
               dump(db.query("SELECT upper(lab_code) AS lab, priority, rack_count AS racks, "
                             "test_count AS tests FROM lab_priority_summary WHERE rack_count <> "
                             "0 OR test_count <> 0 ORDER BY 1, 2"));
    };
    const auto prioritiesFromSummary = [&] {
        return dump(db.query("SELECT upper(r.lab_code) AS lab, upper(x.test_group) AS grp, "
                             "x.priority, COUNT(DISTINCT r.rack_id) AS racks, SUM(x.test_count) "
                             "AS tests FROM racks r JOIN rack_summary x ON x.rack_id = r.rack_id "
                             "GROUP BY 1, 2, 3 ORDER BY 1, 2, 3")) +
               "\n" +
               dump(db.query("SELECT upper(r.lab_code) AS lab, x.priority, COUNT(DISTINCT "
                             "r.rack_id) AS racks, SUM(x.test_count) AS tests FROM racks r JOIN "
                             "rack_summary x ON x.rack_id = r.rack_id GROUP BY 1, 2 "
                             "ORDER BY 1, 2"));
    };
    // The priority list as the bench asks for it, and as computed from the tests themselves.
    const auto priorityLists = [&](bool fromTests) {
        std::string lists;
        for (const char* lab : {"QTAMIS", "qtamis", "OTHER"}) {
            for (const char* group : {"'PrtCount'", "'prtcount'", "'SCREEN'", "null"}) {
                if (!fromTests) {
                    lists += dump(large.rows(
                        QStringLiteral("labrack.dbo.get_rack_priority '%1' , %2 , 0, 0, 0")
                            .arg(QLatin1String(lab), QLatin1String(group))));
                } else {
                    lists += dump(db.query(
                        QStringLiteral(
                            "SELECT upper(t.priority) AS PRIORITY, COUNT(DISTINCT r.rack_id) AS "
                            "RACK_COUNT, COUNT(*) AS TEST_COUNT FROM racks r JOIN samples s ON "
                            "s.rack_id = r.rack_id JOIN lab_tracking t ON t.lab_id = s.lab_id "
                            "WHERE r.lab_code = ?1 AND t.status = 'READY' AND t.test_action IS "
                            "NULL AND t.test_group = coalesce(%1, t.test_group) AND t.run_no = "
                            "(SELECT MAX(x.run_no) FROM lab_tracking x WHERE x.lab_id = t.lab_id "
                            "AND x.test_group = t.test_group) GROUP BY 1 ORDER BY CASE "
                            "upper(t.priority) "
                            "WHEN 'CRITICAL' THEN 1 WHEN 'URGENT' THEN 2 WHEN 'RUSH' THEN 3 WHEN "
                            "'RETEST' THEN 4 ELSE 5 END, 1")
                            .arg(QLatin1String(group)),
                        {QString::fromLatin1(lab)}));
                }
                lists += "\n";
            }
        }
        return lists;
    };
    // The rack list as the bench and the other stations ask for it, and as computed from the
    // tests themselves.
    const auto rackLists = [&](bool fromTests) {
        std::string lists;
        for (const char* lab : {"QTAMIS", "OTHER"}) {
            for (const char* group : {"'PrtCount'", "'prtcount'", "'SCREEN'", "null"}) {
                for (const char* priority : {"null", "'RUSH'", "'critical'", "'LOW'"}) {
                    if (!fromTests) {
                        lists += dump(large.rows(
                            QStringLiteral("labrack.dbo.outstanding_racks  @lab_code = '%1' , "
                                           "@test_group = %2 , @priority = %3")
                                .arg(QLatin1String(lab), QLatin1String(group),
                                     QLatin1String(priority))));
                    } else {
                        lists += dump(db.query(
                            QStringLiteral(
                                "SELECT r.rack_id AS RACK_ID, r.rack_desc AS RACK_DESC, "
                                "substr(MIN((CASE upper(t.priority) WHEN 'CRITICAL' THEN 1 WHEN "
                                "'URGENT' THEN 2 WHEN 'RUSH' THEN 3 WHEN 'RETEST' THEN 4 ELSE 5 "
                                "END) || upper(t.priority)), 2) AS PRIORITY, COUNT(*) AS "
                                "TEST_COUNT, MIN(s.received_datetime) AS OLDEST_RECEIVED, "
                                "r.curr_user AS CURR_USER, r.curr_station AS CURR_STATION "
                                "FROM racks r JOIN samples s ON s.rack_id = r.rack_id "
                                "JOIN lab_tracking t ON t.lab_id = s.lab_id "
                                "WHERE r.lab_code = ?1 AND t.status = 'READY' AND t.test_action "
                                "IS NULL AND t.test_group = coalesce(%1, t.test_group) AND "
                                "t.run_no = (SELECT MAX(x.run_no) FROM lab_tracking x WHERE "
                                "x.lab_id = t.lab_id AND x.test_group = t.test_group) "
                                "GROUP BY r.rack_id HAVING %2 IS NULL OR SUM(upper(t.priority) = "
                                "upper(%2)) > 0 ORDER BY MIN(s.received_datetime), r.rack_desc")
                                .arg(QLatin1String(group), QLatin1String(priority)),
                            {QString::fromLatin1(lab)}, {"OLDEST_RECEIVED"}));
                    }
                    lists += "\n";
                }
            }
        }
        return lists;
    };
    const auto expectSummariesFresh = [&](const std::string& after) {
        EXPECT_EQ(summary(), fromTests()) << after;
        EXPECT_EQ(groupsKept(), groupsFromTests()) << after;
        EXPECT_EQ(prioritiesKept(), prioritiesFromSummary()) << after;
        EXPECT_EQ(priorityLists(false), priorityLists(true)) << after;
        EXPECT_EQ(rackLists(false), rackLists(true)) << after;
    };
    ASSERT_EQ(summary(), fromTests());
    ASSERT_EQ(groupsKept(), groupsFromTests());
    ASSERT_EQ(prioritiesKept(), prioritiesFromSummary());
    ASSERT_NE(priorityLists(true).find("RUSH"), std::string::npos);
    ASSERT_EQ(priorityLists(false), priorityLists(true));
    ASSERT_NE(rackLists(true).find("|SCALE RACK 0010|CRITICAL|100|"), std::string::npos);
    ASSERT_EQ(rackLists(false), rackLists(true));
    const QString changes[] = {
        // A count saved, a repeat asked for, a test removed, a bath entry (no change).
        "exec Lab.dbo.import_PC002 @labnumber = '01100601', @instrumentid = 'PC002', @filename = "
        "'USER_INTERFACE', @labcode = 'QTAMIS', @method = 'ISO4406', @sampleVolume = '20', "
        "@factorVolume = 1, @pc2m = '6785', @pc5m = '2818', @pc15m = '408', @pc25m = '133', "
        "@pc50m = '18', @pc100m = '0', @pc200m = '0', @empnum = 101, @test = 'N' ",
        "exec Lab.dbo.labtrack_inserttest  @labnumber = '01100601', @labcode = 'QTAMIS', "
        "@testgrp = 'PrtCount', @class = 'REDO', @comments = 'Test inserted by technician (Anna "
        "Berger)',@return_status = 'Y'",
        "exec lab.dbo.labtrack_testaction @labnumber = '20000017', @empnum = 101, @labcode = "
        "'QTAMIS', @testgrp = 'PrtCount', @testaction = 'REMOVE' ",
        "exec labrack.dbo.set_PC_Bath @sampleId = '20000018', @extra = 'RD=SCALE RACK 0001RID="
        "5001', @empNum = 101, @position = 1, @instrumentId = 'PC002', @action = 'ADD', @test = 0",
        // The same sample moved to another bath position.
        "exec labrack.dbo.set_PC_Bath @sampleId = '20000018', @extra = null, @empNum = 101, "
        "@position = 1, @action = 'DELETE', @test = 0",
        "exec labrack.dbo.set_PC_Bath @sampleId = '20000018', @extra = 'RD=SCALE RACK 0001RID="
        "5001', @empNum = 101, @position = 7, @instrumentId = 'PC002', @action = 'ADD', @test = "
        "0",
        // A scale sample's count saved, and a redo asked for it.
        "exec Lab.dbo.import_PC002 @labnumber = '20000019', @instrumentid = 'PC002', @filename = "
        "'USER_INTERFACE', @labcode = 'QTAMIS', @method = 'ISO4406', @sampleVolume = '20', "
        "@factorVolume = 1, @pc2m = '6785', @pc5m = '2818', @pc15m = '408', @pc25m = '133', "
        "@pc50m = '18', @pc100m = '0', @pc200m = '0', @empnum = 101, @test = 'N' ",
        "exec Lab.dbo.labtrack_inserttest  @labnumber = '20000019', @labcode = 'QTAMIS', "
        "@testgrp = 'PrtCount', @class = 'REDO', @comments = 'Test inserted by technician (Anna "
        "Berger)',@return_status = 'Y'",
        // The oldest sample of its rack counted (the rack's oldest receipt is another's), and
        // the only critical test of its rack.
        "exec Lab.dbo.import_PC002 @labnumber = '20000001', @instrumentid = 'PC002', @filename = "
        "'USER_INTERFACE', @labcode = 'QTAMIS', @method = 'ISO4406', @sampleVolume = '20', "
        "@factorVolume = 1, @pc2m = '6785', @pc5m = '2818', @pc15m = '408', @pc25m = '133', "
        "@pc50m = '18', @pc100m = '0', @pc200m = '0', @empnum = 101, @test = 'N' ",
        "exec Lab.dbo.import_PC002 @labnumber = '20000012', @instrumentid = 'PC002', @filename = "
        "'USER_INTERFACE', @labcode = 'QTAMIS', @method = 'ISO4406', @sampleVolume = '20', "
        "@factorVolume = 1, @pc2m = '6785', @pc5m = '2818', @pc15m = '408', @pc25m = '133', "
        "@pc50m = '18', @pc100m = '0', @pc200m = '0', @empnum = 101, @test = 'N' ",
        // Translated updates of tests' priorities, as the other stations send: one to the
        // highest, two to priorities that rank with NORMAL (the list orders those by name).
        "update lab.dbo.lab_tracking set priority = 'CRITICAL' where lab_id = 700020 and "
        "test_group = 'PrtCount'",
        "update lab.dbo.lab_tracking set priority = 'low' where lab_id = 700021 and "
        "test_group = 'PrtCount'",
        "update lab.dbo.lab_tracking set priority = 'ASAP' where lab_id = 700121 and "
        "test_group = 'PrtCount'",
    };
    for (const QString& sql : changes) {
        const StatementOutcome outcome = large.run(sql);
        EXPECT_TRUE(outcome.errors.isEmpty())
            << sql.toStdString() << ": "
            << (outcome.errors.isEmpty() ? "" : outcome.errors.first().description.toStdString());
        expectSummariesFresh(sql.toStdString());
    }
    EXPECT_NE(priorityLists(false).find("ASAP|1|1\nLOW|1|1\nNORMAL|"), std::string::npos)
        << priorityLists(false);
    // Changes made to the store directly: a sample moved between racks, one deleted, a
    // receipt date changed, a test's group changed.
    db.exec("UPDATE samples SET rack_id = 5002, position = 101 WHERE lab_id = 700030");
    db.exec("DELETE FROM samples WHERE lab_id = 700031");
    db.exec("UPDATE samples SET received_datetime = '2020-01-01 00:00:00' WHERE lab_id = 700032");
    db.exec("UPDATE lab_tracking SET test_group = 'SCREEN' WHERE lab_id = 700033");
    db.exec("DELETE FROM lab_tracking WHERE lab_id = 700034");
    // A test put back to READY, one given a test action, one moved to another laboratory, and a
    // new one in a group of its own written in another letter case.
    db.exec("UPDATE lab_tracking SET status = 'ready' WHERE lab_id = 700035");
    db.exec("UPDATE lab_tracking SET test_action = 'HOLD' WHERE lab_id = 700036");
    db.exec("UPDATE lab_tracking SET lab_code = 'OTHER' WHERE lab_id = 700037");
    db.exec("INSERT INTO lab_tracking(lab_id, lab_code, test_group, status) VALUES(700038, "
            "'qtamis', 'prtcount', 'READY')");
    expectSummariesFresh("changes to tests and samples");
    // Tests changed in place, one at a time: counted again (the oldest of its rack), an earlier
    // run made ready (its later run is the one counted), a test action taken back, a priority
    // left by its only test, the oldest test of a rack given another priority.
    const char* const testChanges[] = {
        "UPDATE lab_tracking SET status = 'READY' WHERE lab_id = 700001",
        "UPDATE lab_tracking SET status = 'READY' WHERE lab_id = 700008 AND run_no = 1",
        "UPDATE lab_tracking SET test_action = NULL WHERE lab_id = 700036",
        "UPDATE lab_tracking SET priority = 'NORMAL' WHERE lab_id = 700021",
        "UPDATE lab_tracking SET priority = 'RUSH' WHERE lab_id = 700101",
        "UPDATE lab_tracking SET status = 'DONE', priority = 'URGENT' WHERE lab_id = 700102",
    };
    for (const char* sql : testChanges) {
        db.exec(sql);
        expectSummariesFresh(sql);
    }
    // Racks: one given to another laboratory, one renumbered, one removed with its samples left
    // pointing at it, one made for samples that already name it, a whole rack's samples moved
    // to another rack.
    const char* const rackChanges[] = {
        "UPDATE racks SET lab_code = 'OTHER' WHERE rack_id = 5003",
        "UPDATE racks SET rack_id = 5900 WHERE rack_id = 5004",
        "DELETE FROM racks WHERE rack_id = 5005",
        ("INSERT INTO racks(rack_id, rack_desc, lab_code) VALUES(5004, 'SCALE RACK RETURNED', "
         "'QTAMIS')"),
        "UPDATE samples SET rack_id = 5006 WHERE rack_id = 5007",
        "UPDATE racks SET lab_code = 'qtamis' WHERE rack_id = 5008",
        // Two racks received at the same moment, listed by their names, and one renamed.
        "UPDATE samples SET received_datetime = '2020-01-01 00:00:00' WHERE lab_id = 700850",
        "UPDATE racks SET rack_desc = 'A SCALE RACK RENAMED' WHERE rack_id = 5009",
        // Taken and put back by a bench: the list shows who holds it.
        "UPDATE racks SET curr_user = 101, curr_station = 'PARTICLE COUNT' WHERE rack_id = 5010",
    };
    for (const char* sql : rackChanges) {
        db.exec(sql);
        expectSummariesFresh(sql);
    }
    // The outstanding-test count reads the kept counts.
    EXPECT_EQ(large.rows("select * from labrack.dbo.TBL_TestGroup_Count('QTAMIS', 'PrtCount') ")
                  .text("COUNT")
                  .toInt(),
              db.scalar("SELECT COUNT(*) FROM lab_tracking WHERE status = 'READY' AND "
                        "test_group = 'PrtCount' AND lab_code = 'QTAMIS' AND test_action IS NULL")
                  .toInt());
}

TEST(RackSummary, OlderFileGetsItWhenOpened) {
    QTemporaryDir dir;
    const QString path = dir.filePath("old.sqlite");
    std::string expected;
    QString message;
    ASSERT_TRUE(seedDemoLims(path, false, &message)) << message.toStdString();
    {
        EmbeddedLims lims(path);
        expected = dump(lims.execute("labrack.dbo.outstanding_racks  @lab_code = 'QTAMIS' , "
                                     "@test_group = 'PrtCount' , @priority = null")
                            .rows);
        // As the first version left it: no summary, no lookup indexes.
        dropRackSummary(lims.db());
        lims.db().script("DROP INDEX samples_number; PRAGMA user_version = 1");
    }
    EmbeddedLims lims(path);
    EXPECT_EQ(dump(lims.execute("labrack.dbo.outstanding_racks  @lab_code = 'QTAMIS' , "
                                "@test_group = 'PrtCount' , @priority = null")
                       .rows),
              expected);
    EXPECT_TRUE(lims.hasRackSummary());
    EXPECT_TRUE(hasGroupCounts(lims.db()));
    EXPECT_EQ(lims.db().scalar("PRAGMA user_version").toInt(), EmbeddedLims::kSchemaVersion);
    EXPECT_EQ(lims.db()
                  .scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = "
                          "'samples_number'")
                  .toInt(),
              1);
}

} // namespace

namespace {

QStringList triggersOf(SqliteDb& db) {
    QStringList triggers;
    for (ResultSet rs = db.query("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' "
                                 "ORDER BY name");
         !rs.atEnd(); rs.moveNext())
        triggers.append(rs.value(0).toString() + ": " + rs.value(1).toString());
    return triggers;
}

} // namespace

// A file of the second version has the summary with triggers that recount a rack from every
// open test of the laboratory: it gets the current triggers (and indexes) when opened.
TEST(RackSummary, OlderTriggersAreReplacedWhenTheFileIsOpened) {
    QTemporaryDir dir;
    const QString path = dir.filePath("v2.sqlite");
    QString message;
    ASSERT_TRUE(seedDemoLims(path, false, &message)) << message.toStdString();
    QStringList current;
    {
        EmbeddedLims lims(path);
        current = triggersOf(lims.db());
        ASSERT_FALSE(current.isEmpty());
        lims.db().script("DROP TRIGGER rack_summary_tracking_update; CREATE TRIGGER "
                         "rack_summary_tracking_update AFTER UPDATE OF status ON lab_tracking "
                         "BEGIN SELECT 1; END; DROP INDEX batches_open; PRAGMA user_version = 2");
    }
    EmbeddedLims lims(path);
    EXPECT_TRUE(
        lims.execute("exec labrack.dbo.get_pc_history 'QTAMIS', '01100601'").errors.isEmpty());
    EXPECT_EQ(triggersOf(lims.db()), current);
    EXPECT_EQ(lims.db().scalar("PRAGMA user_version").toInt(), EmbeddedLims::kSchemaVersion);
    EXPECT_EQ(
        lims.db().scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'batches_open'").toInt(),
        1);
}

// Connections opening an older file at the same moment (the training server's clients after an
// update) upgrade it once; the others find it done.
TEST(RackSummary, ConnectionsOpeningAnOlderFileTogetherUpgradeItOnce) {
    QTemporaryDir dir;
    QString message;
    const auto olderFile = [&](const QString& name) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(seedDemoLims(path, false, &message)) << message.toStdString();
        EmbeddedLims lims(path);
        lims.db().script("PRAGMA user_version = 2");
        return path;
    };
    // Read without the embedded LIMS, which would upgrade the file on opening it.
    const auto schemaVersion = [](const QString& path) {
        sqlite3* db = nullptr;
        sqlite3_stmt* stmt = nullptr;
        int version = -1;
        if (sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "PRAGMA schema_version", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            version = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return version;
    };
    const QString alone = olderFile("alone.sqlite");
    const int before = schemaVersion(alone);
    EXPECT_TRUE(EmbeddedLims(alone)
                    .execute("exec labrack.dbo.Get_PC_Bath_OldestRack @labcode = "
                             "'QTAMIS'")
                    .errors.isEmpty());
    const int oneUpgrade = schemaVersion(alone) - before;
    ASSERT_GT(oneUpgrade, 0);

    const QString together = olderFile("together.sqlite");
    const int start = schemaVersion(together);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            EmbeddedLims lims(together);
            while (!go)
                std::this_thread::yield();
            EXPECT_TRUE(lims.execute("exec labrack.dbo.Get_PC_Bath_OldestRack @labcode = 'QTAMIS'")
                            .errors.isEmpty());
        });
    go = true;
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(schemaVersion(together) - start, oneUpgrade);
}

// A file of the third version has the rack summary but no kept group counts: opening it fills
// them from its tests, and the outstanding-test count answers as before.
TEST(RackSummary, GroupCountsAreAddedToAThirdVersionFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("v3.sqlite");
    QString message;
    ASSERT_TRUE(seedDemoLims(path, false, &message)) << message.toStdString();
    const QString count = "select * from labrack.dbo.TBL_TestGroup_Count('QTAMIS', null) ";
    std::string expected;
    {
        EmbeddedLims lims(path);
        expected = dump(lims.execute(count).rows);
        // The triggers that keep the group counts go with them.
        lims.db().script("DROP TRIGGER rack_summary_tracking_insert; DROP TRIGGER "
                         "rack_summary_tracking_delete; DROP TRIGGER rack_summary_tracking_update; "
                         "DROP TABLE group_summary; PRAGMA user_version = 3");
    }
    EmbeddedLims lims(path);
    EXPECT_TRUE(hasGroupCounts(lims.db()));
    EXPECT_EQ(lims.db().scalar("SELECT SUM(open_count) FROM group_summary").toInt(),
              lims.db()
                  .scalar("SELECT COUNT(*) FROM lab_tracking WHERE status = 'READY' AND "
                          "test_action IS NULL AND lab_code IS NOT NULL")
                  .toInt());
    EXPECT_EQ(dump(lims.execute(count).rows), expected);
}

// Files of the fourth version (no kept priority counts, no rack list rows), of the fifth (no
// rack list rows) and of the sixth (a rack summary without its key, recounted a rack at a time
// by triggers of other names): opening one fills what it lacks from its tests, and the priority
// list and the rack list answer as before, for one group and for all.
TEST(RackSummary, PriorityCountsAndRackListAreAddedToOlderFiles) {
    // What the sixth version had not: the summary's key, the marks of stale racks, the kept
    // rows' triggers of this version's names.
    const char* const beforeKey =
        "DROP INDEX rack_summary_key; CREATE INDEX rack_summary_rack ON rack_summary(rack_id); "
        "DROP TABLE stale_racks; DROP TABLE stale_rack_lists; DROP TRIGGER "
        "rack_summary_summary_insert; DROP TRIGGER rack_summary_summary_delete; DROP TRIGGER "
        "rack_summary_summary_update; DROP TRIGGER rack_summary_tracking_change; ";
    const struct {
        int version;
        QString drop;
    } cases[] = {
        {4, QLatin1String(beforeKey) +
                "DROP TRIGGER rack_summary_rack_insert; DROP TRIGGER rack_summary_rack_delete; "
                "DROP TRIGGER rack_summary_rack_update; DROP TABLE priority_summary; "
                "DROP TABLE lab_priority_summary; DROP TABLE rack_list"},
        {5, QLatin1String(beforeKey) + "DROP TABLE rack_list"},
        {6, QLatin1String(beforeKey) +
                "CREATE TRIGGER rack_summary_priority_update AFTER UPDATE ON rack_summary "
                "BEGIN SELECT 1; END; CREATE TRIGGER rack_summary_sample_moved AFTER UPDATE ON "
                "samples BEGIN SELECT 1; END"},
    };
    const QStringList lists{
        "labrack.dbo.get_rack_priority 'QTAMIS' , 'PrtCount' , 0, 0, 0",
        "labrack.dbo.get_rack_priority 'QTAMIS' , null , 0, 0, 0",
        "labrack.dbo.outstanding_racks  @lab_code = 'QTAMIS' , @test_group = 'PrtCount' , "
        "@priority = null",
        "labrack.dbo.outstanding_racks  @lab_code = 'QTAMIS' , @test_group = null , @priority = "
        "'RUSH'"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        QTemporaryDir dir;
        const QString path = dir.filePath("older.sqlite");
        QString message;
        ASSERT_TRUE(seedDemoLims(path, false, &message)) << message.toStdString();
        QStringList expected;
        {
            EmbeddedLims lims(path);
            for (const QString& sql : lists)
                expected.append(QString::fromStdString(dump(lims.execute(sql).rows)));
            ASSERT_TRUE(expected.first().contains("RUSH")) << expected.first().toStdString();
            ASSERT_TRUE(expected.last().contains("PC RACK")) << expected.last().toStdString();
            lims.db().script(
                QStringLiteral("%1; PRAGMA user_version = %2").arg(c.drop).arg(c.version));
        }
        EmbeddedLims lims(path);
        for (int i = 0; i < lists.size(); ++i)
            EXPECT_EQ(dump(lims.execute(lists.at(i)).rows), expected.at(i).toStdString());
        EXPECT_TRUE(lims.hasPriorityCounts());
        EXPECT_TRUE(lims.hasRackList());
        EXPECT_EQ(lims.db().scalar("PRAGMA user_version").toInt(), EmbeddedLims::kSchemaVersion);
        EXPECT_EQ(lims.db()
                      .scalar("SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                              "('rack_summary_key', 'stale_racks', 'rack_summary_tracking_change')")
                      .toInt(),
                  3);
        EXPECT_EQ(lims.db()
                      .scalar("SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                              "('rack_summary_rack', 'rack_summary_priority_update', "
                              "'rack_summary_sample_moved')")
                      .toInt(),
                  0);
        // A change after the upgrade reaches the kept rows.
        lims.db().exec("UPDATE lab_tracking SET priority = 'ASAP' WHERE lab_id = (SELECT "
                       "lab_id FROM samples WHERE lab_number = '01100601')");
        const std::string after = dump(lims.execute(lists.first()).rows);
        EXPECT_NE(after.find("\nASAP|1|1\nNORMAL|"), std::string::npos) << after;
        const std::string racks =
            dump(lims.execute("labrack.dbo.outstanding_racks  @lab_code = 'QTAMIS' , "
                              "@test_group = 'PrtCount' , @priority = 'asap'")
                     .rows);
        EXPECT_NE(racks.find("|PC RACK 01|"), std::string::npos) << racks;
    }
}

// The scale generator loads its rows through the summaries' triggers, as any writer's rows go:
// nothing of the schema is dropped or made again (its version counter stays), and the kept
// rows equal those made afresh from the tests.
TEST(ScaleSeed, LoadsThroughTheSummariesTriggers) {
    LimsTestLab lab;
    SqliteDb& db = lab.lims->db();
    const int schemaBefore = db.scalar("PRAGMA schema_version").toInt();
    {
        SqliteTransaction tx(db, true);
        insertScaleData(*lab.lims, ScaleSize{250, 500});
        tx.commit();
    }
    EXPECT_EQ(db.scalar("PRAGMA schema_version").toInt(), schemaBefore);
    // Every kept row in a fixed order; counts that went back to nothing are no rows.
    const char* const tables[] = {
        "SELECT * FROM rack_summary ORDER BY 1, 2, 3",
        "SELECT * FROM group_summary WHERE open_count <> 0 ORDER BY 1, 2",
        "SELECT * FROM priority_summary WHERE rack_count <> 0 ORDER BY 1, 2, 3",
        "SELECT * FROM lab_priority_summary WHERE rack_count <> 0 ORDER BY 1, 2",
        "SELECT * FROM rack_list ORDER BY 1, 4"};
    std::vector<std::string> kept;
    for (const char* sql : tables)
        kept.push_back(dump(db.query(sql)));
    ASSERT_NE(kept.front().find("|PrtCount|RUSH|"), std::string::npos) << kept.front();
    dropRackSummary(db);
    createRackSummary(db);
    for (int i = 0; i < int(std::size(tables)); ++i)
        EXPECT_EQ(dump(db.query(tables[i])), kept.at(i)) << tables[i];
    EXPECT_EQ(lab.rows("labrack.dbo.outstanding_racks  @lab_code = 'QTAMIS' , @test_group = "
                       "'PrtCount' , @priority = null")
                  .rowCount(),
              lab.scalar("SELECT COUNT(DISTINCT rack_id) FROM rack_summary WHERE test_group = "
                         "'PrtCount'")
                  .toInt());
}
