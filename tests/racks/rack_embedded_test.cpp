#include "db/Database.h"
#include "employee/Employee.h"
#include "lims/DemoSeed.h"
#include "lims/EmbeddedLims.h"
#include "lims/LimsConnectors.h"
#include "racks/Rack.h"
#include "results/PrtCount.h"
#include "session/LoginSession.h"
#include "support/TestContext.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The rack and particle-count models against the embedded LIMS's demo laboratory, so the two
// halves agree on what the statements mean.
struct EmbeddedRackFixture : ::testing::Test {
    EmbeddedRackFixture() {
        t.ctx.setConnector(std::make_shared<EmbeddedConnector>());
        QString message;
        EXPECT_TRUE(seedDemoLims(dir.filePath("lims.sqlite"), false, &message))
            << message.toStdString();
        t.ctx.setConnectionString(QString::fromLatin1(kEmbeddedLimsPrefix) +
                                  dir.filePath("lims.sqlite"));
        t.ctx.setSettingsFolder(dir.path() + "/");
        t.models.employee().Station = "PARTICLE COUNT";
    }
    TestContext t;
    QTemporaryDir dir;
};

TEST_F(EmbeddedRackFixture, RackWithGapsIsPaddedToTwentyPositions) {
    Rack& rack = t.models.rack();
    rack.Rack_Desc = "PC RACK 03"; // positions 1, 2 and 5
    rack.Rack_Load(rack.Rack_Desc, "PrtCount");
    ASSERT_EQ(rack.posCount(), 20);
    EXPECT_FALSE(rack.Rack_id.isEmpty());
    for (int k : {1, 2, 5})
        EXPECT_TRUE(rack.Pos(k)->Active) << k;
    for (int k : {3, 4, 6, 20}) {
        EXPECT_FALSE(rack.Pos(k)->Active) << k;
        EXPECT_EQ(rack.Pos(k)->Lab_Id, "0");
    }
    EXPECT_EQ(rack.Pos(5)->Pos, 4);
    EXPECT_TRUE(t.dialogs->alerts.isEmpty());
}

TEST_F(EmbeddedRackFixture, SecondStationIsRefusedAndNamed) {
    ASSERT_TRUE(t.models.employee().Login("demo1"));
    Rack& rack = t.models.rack();
    rack.Rack_Desc = "PC RACK 01";
    rack.Rack_Load(rack.Rack_Desc, "PrtCount");
    ASSERT_TRUE(rack.Rack_Status_Update("GET"));

    t.models.employee().Station = "SCREENING"; // the same rack from another bench
    ASSERT_TRUE(t.models.employee().Login("demo2"));
    EXPECT_FALSE(rack.Rack_Status_Update("GET"));
    EXPECT_EQ(rack.Curr_Station, "PARTICLE COUNT");
    EXPECT_TRUE(rack.Rack_Status.contains("Anna Berger")) << rack.Rack_Status.toStdString();
}

TEST_F(EmbeddedRackFixture, SavedCountBecomesTheHistoryAndARedoReopensTheTest) {
    ASSERT_TRUE(t.models.employee().Login("demo1"));
    Rack& rack = t.models.rack();
    rack.Rack_Desc = "PC RACK 01";
    rack.Rack_Load(rack.Rack_Desc, "PrtCount");
    const QString lab = rack.Pos(1)->Sample_Desc;
    PrtCount& record = t.models.prtCount();
    record.Save_Results(lab, t.models.employee().Emp_Num, 20, 4446, 908, 51, 13, 0, 0, 0, "");
    ASSERT_TRUE(record.saveOk);
    EXPECT_EQ(record.Status, "DONE");
    ResultSet history = record.Get_PC_History(lab);
    ASSERT_FALSE(history.atEnd());
    EXPECT_EQ(history.text("ISO_5"), "13");
    EXPECT_TRUE(record.Redo_Sample(lab, "ignored"));
    record.Save_Results(lab, t.models.employee().Emp_Num, 20, 4446, 908, 51, 13, 0, 0, 0, "");
    EXPECT_TRUE(record.saveOk);
    EXPECT_EQ(record.Run_No, 2);
}

} // namespace

// The rack this bench holds is handed back when the program ends, whichever way, and when
// another technician logs in (who then holds it); a release the LIMS refuses is shown and the
// program ends all the same.
struct HeldRackFixture : EmbeddedRackFixture {
    LoginSession& session = t.models.login();
    Rack& rack = t.models.rack();
    // Who the LIMS says holds the rack (0: nobody).
    qlonglong holder() {
        ResultSet rs = t.ctx.db().Get_Recordset(
            "select curr_user from labrack.dbo.racks (nolock) where rack_desc = 'PC RACK 01'");
        return rs.atEnd() || rs.isNull("curr_user") ? 0 : rs.value("curr_user").toLongLong();
    }
    // The GETs and PUTs the LIMS has received so far.
    int acquisitionsSent() {
        StatementOutcome journal = EmbeddedLims(dir.filePath("lims.sqlite")).journal(1000);
        int n = 0;
        for (ResultSet& rs = journal.rows; !rs.atEnd(); rs.moveNext())
            n += rs.text("STATEMENT").contains("rack_acquisition_upd") ? 1 : 0;
        return n;
    }
    void takeRack(const char* password) {
        ASSERT_TRUE(session.Login(password));
        rack.Rack_Desc = "PC RACK 01";
        rack.Rack_Load(rack.Rack_Desc, "PrtCount");
        ASSERT_TRUE(rack.Rack_Status_Update("GET"));
        ASSERT_EQ(holder(), t.models.employee().Emp_Num);
    }
};

TEST_F(HeldRackFixture, EveryEndReleasesTheRack) {
    const std::vector<std::pair<const char*, std::function<void(LoginSession&)>>> ends = {
        {"the rack window's exit routine",
         [](LoginSession& s) {
             s.App_Exit();
         }},
        {"the login window's Exit",
         [](LoginSession& s) {
             s.End_Program();
         }},
    };
    for (const auto& [name, end] : ends) {
        SCOPED_TRACE(name);
        takeRack("demo1");
        const int endsBefore = t.programEnds;
        end(session);
        EXPECT_EQ(t.programEnds, endsBefore + 1);
        EXPECT_EQ(holder(), 0);
        EXPECT_FALSE(rack.heldHere());
    }
    EXPECT_TRUE(t.dialogs->alerts.isEmpty()) << t.dialogs->alerts.join("|").toStdString();
}

TEST_F(HeldRackFixture, AnotherTechnicianTakesTheRackOver) {
    takeRack("demo1");
    const int first = t.models.employee().Emp_Num;
    ASSERT_TRUE(session.Login("demo2"));
    const int second = t.models.employee().Emp_Num;
    ASSERT_NE(first, second);
    EXPECT_EQ(holder(), second);
    EXPECT_EQ(rack.heldBy(), second);
    // The same technician again: nothing is handed back.
    const int acquisitions = acquisitionsSent();
    ASSERT_TRUE(session.Login("demo2"));
    EXPECT_EQ(holder(), second);
    EXPECT_EQ(acquisitionsSent(), acquisitions);
    // A wrong password in between changes nothing of who holds it.
    EXPECT_FALSE(session.Login("wrong"));
    ASSERT_TRUE(session.Login("demo1"));
    EXPECT_EQ(holder(), first);
}

TEST_F(HeldRackFixture, RefusedReleaseIsShownAndTheProgramEnds) {
    takeRack("demo1");
    // Another bench took the rack over meanwhile: the LIMS refuses this bench's release.
    t.ctx.db().Exec_Command("update labrack.dbo.racks set curr_user = 999 where rack_desc = "
                            "'PC RACK 01'");
    session.App_Exit();
    EXPECT_EQ(t.programEnds, 1);
    EXPECT_EQ(t.dialogs->alerts.size(), 1) << t.dialogs->alerts.join("|").toStdString();
}
