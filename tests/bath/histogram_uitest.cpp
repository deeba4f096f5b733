#include "bath/ui/Form_Test.h"
#include "bath/ui/form_pcGrid.h"
#include "counter/ReferenceReports.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

namespace {

struct HistogramFixture : ::testing::Test {
    HistogramFixture() {
        grid.resize(600, 440);
        grid.show();
    }
    int plotBottom() const {
        const QRect plot = grid.shp_Histogram->geometry();
        return plot.top() + plot.height();
    }
    TestContext t;
    form_pcGrid grid{t.ctx};
};

TEST_F(HistogramFixture, ScalesToTheLargestTickedValueAndStandsBarsOnTheBottom) {
    EXPECT_EQ(grid.lbl_Y[1]->text(), "1000");
    EXPECT_EQ(grid.lbl_Y[0]->text(), "500");
    grid.Show_histogram("18/16/13", 2000, 400, 60, 20, 5, 1, 0);
    EXPECT_EQ(grid.lbl_CODE->text(), "18/16/13");
    EXPECT_EQ(grid.lbl_Y[1]->text(), "2000");
    EXPECT_EQ(grid.lbl_Y[0]->text(), "1000");
    const int height = grid.shp_Histogram->height();
    EXPECT_EQ(grid.shp_size[0]->height(), height);
    EXPECT_EQ(grid.shp_size[1]->height(), int(std::nearbyint(400.0 / 2000 * height)));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(grid.shp_size[i]->y() + grid.shp_size[i]->height(), plotBottom()) << i;
    EXPECT_EQ(grid.lbl_value[0]->text(), "2000");
}

TEST_F(HistogramFixture, UntickedChannelsLeaveTheScaleAndKeepTheirBars) {
    grid.Show_histogram("18/16/13", 2000, 400, 60, 20, 5, 1, 0);
    const QRect firstBar = grid.shp_size[0]->geometry();
    grid.chk_size[0]->setChecked(false); // redraws
    EXPECT_EQ(grid.lbl_Y[1]->text(), "500");
    EXPECT_EQ(grid.shp_size[0]->geometry(), firstBar);
    for (int i = 0; i < 6; ++i)
        grid.chk_size[i]->setChecked(false);
    EXPECT_EQ(grid.lbl_Y[1]->text(), "25");
}

TEST_F(HistogramFixture, AllZeroCountLeavesTheChartAsItWas) {
    grid.Show_classes("NAS 1638 class 7   SAE AS4059 7B/6C/5D/4E/2F");
    grid.Show_histogram("18/16/13", 2000, 400, 60, 20, 5, 1, 0);
    const QRect bar = grid.shp_size[1]->geometry();
    grid.Show_classes("");
    grid.Show_histogram("", 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(grid.lbl_CODE->text(), "18/16/13");
    EXPECT_EQ(grid.lbl_classes->text(), "NAS 1638 class 7   SAE AS4059 7B/6C/5D/4E/2F");
    EXPECT_EQ(grid.lbl_Y[1]->text(), "2000");
    EXPECT_EQ(grid.shp_size[1]->geometry(), bar);
}

// The test window hands its histogram the classes of the count it shows, under the code.
TEST(HistogramClasses, ShownUnderTheCodeForAReferenceReport) {
    TestContext t;
    Form_Test test(t.ctx, t.models.bench(), t.models.rackSession(), t.models.rack(),
                   t.models.prtCount());
    t.ctx.setDebugMode(true); // no count logs
    test.bench.run.Current_Task = "SINGLE";
    // The "16/11" reference report without the counter's code field: 38905, 10424, 394, 98
    // and 14 particles in 20 mL; 14 of 50 um leave the 100 um channel out.
    QStringList fields = Reference_Reports().at(5).split(',');
    ASSERT_EQ(fields[31], "ISO Code: 16/11");
    fields[31].clear();
    test.bench.process_data(fields.join(','));
    ASSERT_NE(test.histogram(), nullptr);
    const form_pcGrid& grid = *test.histogram();
    EXPECT_EQ(grid.lbl_CODE->text(), "18/16/11");
    EXPECT_EQ(grid.lbl_classes->text(), "NAS 1638 class 8   SAE AS4059 8B/6C/6D/6E/000F");
    EXPECT_TRUE(grid.lbl_classes->isVisibleTo(&grid));
    EXPECT_GE(grid.lbl_classes->y(), grid.lbl_CODE->geometry().bottom());
    EXPECT_LE(grid.lbl_classes->geometry().bottom(), grid.shp_Histogram->y());
}

} // namespace
