/*
 * Drives the particle-count histogram form through Show_histogram and its tick boxes, checking the
 * code label, the Y-axis labels and the bar geometry. The fixture shows the grid at a fixed size
 * first, so its widgets have real geometry to measure.
 */
#include "counter/form_pcGrid.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

namespace {

struct HistogramFixture : ::testing::Test {
    HistogramFixture() {
        grid.resize(600, 440);
        grid.show();
    }
    // Computed as top plus height, not QRect::bottom(), which is one pixel less; every bar must
    // end exactly here.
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
    // With the scale at 2000, the value 400 fills a fifth of the plot height, rounded to the
    // nearest pixel.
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
    // Unticking only rescales: the unticked bar keeps its geometry.
    EXPECT_EQ(grid.shp_size[0]->geometry(), firstBar);
    for (int i = 0; i < 6; ++i)
        grid.chk_size[i]->setChecked(false);
    EXPECT_EQ(grid.lbl_Y[1]->text(), "25");
}

TEST_F(HistogramFixture, AllZeroCountLeavesTheChartAsItWas) {
    grid.Show_histogram("18/16/13", 2000, 400, 60, 20, 5, 1, 0);
    const QRect bar = grid.shp_size[1]->geometry();
    // An all-zero call, code included, is ignored rather than clearing the chart.
    grid.Show_histogram("", 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(grid.lbl_CODE->text(), "18/16/13");
    EXPECT_EQ(grid.lbl_Y[1]->text(), "2000");
    EXPECT_EQ(grid.shp_size[1]->geometry(), bar);
}

} // namespace
