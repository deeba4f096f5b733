/*
 * Checks Rack's acquisition, sample lookup, query and settings operations against the scripted
 * LIMS. Each test queues replies with pushRows or pushError, calls one Rack method, then compares
 * the recorded statements and the fields the rack was left with. The fixture fixes rack id 1021
 * and employee 57 at a station written with surrounding spaces. The tests can thus see the station
 * trimmed in the statement and on success, but copied as it stands in debug mode.
 */
#include "employee/Employee.h"
#include "racks/Rack.h"
#include "support/TestContext.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The columns of a rack_acquisition_upd reply; the tests put the ERROR value first.
const QStringList kAcqCols{"ERROR", "CURR_USER", "CURR_STATION", "MESSAGE"};

struct Acquisition : ::testing::Test {
    Acquisition() {
        t.ctx.setSettingsFolder(settingsDir.path() + "/");
        Employee& e = t.models.employee();
        e.Emp_Num = 57;
        e.Station = " PARTICLE COUNT ";
        rack().Rack_id = "1021";
    }
    Rack& rack() { return t.models.rack(); }

    // Declared before t, so the folder exists before t is built and outlives it.
    QTemporaryDir settingsDir;
    TestContext t;
};

TEST_F(Acquisition, GetAcceptedTakesTheRackForEmployeeAndStation) {
    // The reply's user and station are null, yet the rack ends up held by 57 at PARTICLE COUNT. An
    // accepted GET takes the employee's number and trimmed station, and the reply's MESSAGE
    // becomes Rack_Status.
    t.lims->pushRows(kAcqCols, {{0, QVariant(), QVariant(), "Rack acquired"}});
    EXPECT_TRUE(rack().Rack_Status_Update("GET"));
    ASSERT_EQ(t.lims->statements.size(), 1);
    EXPECT_EQ(t.lims->statements.first(),
              "exec labrack.dbo.rack_acquisition_upd @rack_id = 1021, @emp_num = 57, @station = "
              "'PARTICLE COUNT', @action = 'GET'");
    EXPECT_EQ(rack().Curr_User.toInt(), 57);
    EXPECT_EQ(rack().Curr_Station, "PARTICLE COUNT");
    EXPECT_EQ(rack().Rack_Status, "Rack acquired");
}

TEST_F(Acquisition, RefusedNamesTheHolderAndCarriesTheMessage) {
    struct Case {
        QVariant error, user, station, message;
        QString expectUser, expectStation, expectStatus;
    };
    // A refusal copies the reply's user, station and message over the rack's own, null becoming
    // empty text and " SCREENING " becoming "SCREENING". Error -3 with all nulls therefore clears
    // all three fields.
    const QVector<Case> cases{
        {1, 88, " SCREENING ", "Rack in use by 88", "88", "SCREENING", "Rack in use by 88"},
        {-3, QVariant(), QVariant(), QVariant(), "", "", ""},
        // An ERROR that is missing or no number cannot count as success.
        {QVariant(), 12, "SCALE", "?", "12", "SCALE", "?"},
        {"x", QVariant(), QVariant(), "odd", "", "", "odd"}};
    for (const Case& c : cases) {
        // Reset before each case, so a case that left the earlier values in place would show up.
        rack().Rack_Status = "previous";
        rack().Curr_User = 1;
        rack().Curr_Station = "previous";
        t.lims->pushRows(kAcqCols, {{c.error, c.user, c.station, c.message}});
        EXPECT_FALSE(rack().Rack_Status_Update("GET"));
        EXPECT_EQ(rack().Curr_User.toString(), c.expectUser);
        EXPECT_EQ(rack().Curr_Station, c.expectStation);
        EXPECT_EQ(rack().Rack_Status, c.expectStatus);
    }
}

TEST_F(Acquisition, PutReleases) {
    t.lims->pushRows(kAcqCols, {{0, QVariant(), QVariant(), QVariant()}});
    EXPECT_TRUE(rack().Rack_Status_Update("PUT"));
    EXPECT_TRUE(t.lims->statements.first().endsWith("@action = 'PUT'"));
}

TEST_F(Acquisition, OnlyExactUpperCaseActionsReachTheLims) {
    // Only exactly "GET" or "PUT" is sent. Any other action fails before a statement is built.
    for (const char* action : {"get", "Put", " GET", "PUT ", "", "RELEASE"}) {
        EXPECT_FALSE(rack().Rack_Status_Update(action)) << action;
    }
    EXPECT_TRUE(t.lims->statements.isEmpty());
}

TEST_F(Acquisition, DebugModeAnswersWithoutTheLims) {
    t.ctx.setDebugMode(true);
    // Debug mode succeeds even with an id that could not be sent, and records no statement.
    rack().Rack_id = "not even a number";
    EXPECT_TRUE(rack().Rack_Status_Update("GET"));
    EXPECT_TRUE(t.lims->statements.isEmpty());
    EXPECT_EQ(rack().Curr_User.toInt(), 57);
    EXPECT_EQ(rack().Curr_Station, " PARTICLE COUNT ");
}

TEST_F(Acquisition, NoAnswerLeavesTheRackAsItWas) {
    rack().Rack_Status = "kept";
    rack().Curr_User = 5;
    rack().Curr_Station = "kept";
    // A reply with no row and a failed statement both return false and keep the rack's fields.
    // Together they raise one alert.
    t.lims->pushRows(kAcqCols, {});
    EXPECT_FALSE(rack().Rack_Status_Update("GET"));
    t.lims->pushError(2812, "Could not find stored procedure 'labrack.dbo.rack_acquisition_upd'.");
    EXPECT_FALSE(rack().Rack_Status_Update("GET"));
    EXPECT_EQ(t.dialogs->alerts.size(), 1);
    EXPECT_EQ(rack().Rack_Status, "kept");
    EXPECT_EQ(rack().Curr_User.toInt(), 5);
    EXPECT_EQ(rack().Curr_Station, "kept");
}

TEST_F(Acquisition, RackIdThatIsNoNumberIsNeverSent) {
    // Ids that are not plain digits are refused without contacting the LIMS.
    for (const char* id : {"", "R-1021", "1021; drop table racks", "1021 OR 1=1", "0x10"}) {
        rack().Rack_id = id;
        EXPECT_FALSE(rack().Rack_Status_Update("GET")) << id;
    }
    EXPECT_TRUE(t.lims->statements.isEmpty());
    // Surrounding spaces are trimmed, so this id goes out as 1021.
    rack().Rack_id = " 1021 ";
    t.lims->pushRows(kAcqCols, {{0, QVariant(), QVariant(), QVariant()}});
    EXPECT_TRUE(rack().Rack_Status_Update("GET"));
    EXPECT_TRUE(t.lims->statements.first().contains("@rack_id = 1021, "));
}

TEST_F(Acquisition, LoggedOutTestNeverBlocks) {
    // True whichever argument is passed.
    EXPECT_TRUE(rack().isRackLoggedOut(false));
    EXPECT_TRUE(rack().isRackLoggedOut(true));
}

TEST_F(Acquisition, SampleFoundAnswersTheRackOrStaysOnTheCurrentOne) {
    rack().Rack_Desc = "CURRENT";
    const QStringList cols{"RACK_DESC"};
    // The found description is trimmed. No row, a null value or an error each answer the current
    // Rack_Desc and leave it unchanged.
    t.lims->pushRows(cols, {{"  R-77  "}});
    EXPECT_EQ(rack().Sample_Found("00000123", "PrtCount"), "R-77");
    t.lims->pushRows(cols, {});
    EXPECT_EQ(rack().Sample_Found("00000124", "PrtCount"), "CURRENT");
    t.lims->pushRows(cols, {{QVariant()}});
    EXPECT_EQ(rack().Sample_Found("00000125", "PrtCount"), "CURRENT");
    t.lims->pushError(-1, "link down");
    EXPECT_EQ(rack().Sample_Found("00000126", "PrtCount"), "CURRENT");
    EXPECT_EQ(rack().Rack_Desc, "CURRENT");
}

TEST_F(Acquisition, QueryOperationsHandTheAnswerToTheCaller) {
    t.lims->pushRows({"PRIORITY"}, {{"RUSH"}, {"RETEST"}});
    ResultSet priorities = rack().Get_Rack_Priority("QTAMIS", "PrtCount");
    ASSERT_EQ(priorities.rowCount(), 2);
    // The column is found by "priority" although it is named PRIORITY.
    EXPECT_EQ(priorities.text("priority"), "RUSH");

    t.lims->pushRows({"RACK_ID", "RACK_DESC"}, {{1021, "R-12"}});
    ResultSet racks = rack().Get_Samples("PrtCount", "");
    EXPECT_EQ(racks.text("RACK_DESC"), "R-12");

    t.lims->pushRows({"COUNT"}, {{17}});
    EXPECT_EQ(rack().Rack_Outstanding_Tests(false, "PrtCount").value("COUNT").toInt(), 17);
}

TEST_F(Acquisition, SettingsFromTheLimsReplaceTheCollection) {
    rack().softWare_Name = " Orvane ";
    // The first reply answers the software id query, the second the settings query. The row with a
    // null SETTING is skipped, and the second COMM_PORT does not replace the first, which is why
    // two settings remain.
    t.lims->pushRows({"SOFTWARE_ID"}, {{7}});
    t.lims->pushRows({"SETTING", "VALUE", "DESCRIPTION", "TYPE"},
                     {{"COMM_PORT", " 3 ", " port ", "NORMAL"},
                      {QVariant(), "x", "skipped", "NORMAL"},
                      {"SAMPLE_BATH_TIME", QVariant(), QVariant(), "NORMAL"},
                      {"COMM_PORT", "9", "second", "NORMAL"}});
    rack().Load_Software_settings_OLD();
    EXPECT_EQ(rack().softWare_id.toInt(), 7);
    ASSERT_EQ(rack().Settings.count(), 2);
    EXPECT_EQ(rack().Settings.value("comm_port"), "3");
    EXPECT_EQ(rack().Settings.find("COMM_PORT")->Description, "port");
    EXPECT_EQ(rack().Settings.value("SAMPLE_BATH_TIME"), "");

    // Unknown software: no id, so the settings query is not sent and the collection is empty.
    t.lims->statements.clear();
    t.lims->pushRows({"SOFTWARE_ID"}, {});
    rack().Load_Software_settings_OLD();
    EXPECT_EQ(t.lims->statements.size(), 1);
    EXPECT_EQ(rack().Settings.count(), 0);
    EXPECT_TRUE(rack().softWare_id.isNull());
}

} // namespace
