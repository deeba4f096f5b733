#include "employee/Employee.h"
#include "lims/DemoSeed.h"
#include "lims/LimsConnectors.h"
#include "racks/Rack.h"
#include "results/PrtCount.h"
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
