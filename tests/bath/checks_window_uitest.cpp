#include "app/ui/UiWindows.h"
#include "bath/CountLogs.h"
#include "bath/ui/Form_Checks.h"
#include "counter/CounterReport.h"
#include "seams/ui/UiHelpers.h"
#include "support/TestContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString checkLine(const QDateTime& when, int code2, int code5, int code15) {
    CounterReportContent content;
    content.counts = *countsForCodes(code2, code5, code15, content.volume);
    content.when = when;
    content.isoField = QStringLiteral("ISO Code: %1/%2/%3").arg(code2).arg(code5).arg(code15);
    return formatCounterReport(content);
}

void writeLog(const QString& folder, const char* file, const QStringList& lines) {
    QFile log(QDir(folder).filePath(QString::fromLatin1(file)));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("\r\n" + lines.join("\r\n").toLatin1() + "\r\n");
}

// How many pixels of the picture have this colour.
int pixelsOf(const QImage& image, QColor colour) {
    int found = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            found += image.pixelColor(x, y) == colour ? 1 : 0;
    return found;
}

bool isColour(QColor pixel, Rgb colour) {
    return pixel == QColor(colour.r, colour.g, colour.b);
}

// Pixels of a colour within a rectangle of the picture.
int pixelsIn(const QImage& image, QRect area, QColor colour) {
    int found = 0;
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            found += image.pixelColor(x, y) == colour ? 1 : 0;
    return found;
}

const QColor kFailedRed(231, 76, 60);

struct ChecksFixture : ::testing::Test {
    ChecksFixture() {
        t.lims->fallback = [](const QString&) {
            return StatementOutcome{};
        };
        const QDateTime now = t.ctx.now();
        writeLog(dir.path(), kStandardPassedLogFile,
                 {checkLine(now.addDays(-9), 16, 13, 10), checkLine(now.addDays(-5), 17, 14, 11),
                  checkLine(now.addSecs(-3600), 17, 15, 12)});
        writeLog(dir.path(), kStandardErrorLogFile, {checkLine(now.addDays(-4), 19, 16, 14)});
        windows.test.bench.logFolder = dir.path();
    }

    TestContext t;
    QTemporaryDir dir;
    Windows windows{t.models};
};

} // namespace

TEST_F(ChecksFixture, ToolboxOpensTheChartOfTheLogs) {
    t.dialogs->setNextToolboxChoice("CHECKS");
    windows.header.img_config_Click();
    ASSERT_TRUE(windows.checks);
    Form_Checks& form = *windows.checks;
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(form.overview().read.records.size(), 4u);
    EXPECT_TRUE(form.lbl_Title->text().contains("4 checks, 1 failed"));
    EXPECT_TRUE(form.lbl_Messages->text().contains("Last check is at its limit on 5 µm."));

    // The chart is drawn: each channel's line in its colour, and the failed check's mark.
    const QImage chart = form.pic_Chart->grab().toImage();
    const Palette& p = t.ctx.palette();
    EXPECT_GT(pixelsOf(chart, QColor(p.clr_Gold.r, p.clr_Gold.g, p.clr_Gold.b)), 100);
    EXPECT_GT(pixelsOf(chart, QColor(p.clr_LightBlue.r, p.clr_LightBlue.g, p.clr_LightBlue.b)),
              100);
    EXPECT_GT(pixelsOf(chart, kFailedRed), 20);

    // Opening it again replaces the open one; CLOSE closes it.
    QPointer<Form_Checks> first = &form;
    t.dialogs->setNextToolboxChoice("CHECKS");
    windows.header.img_config_Click();
    QPointer<Form_Checks> second = windows.checks;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    ASSERT_TRUE(second);
    second->cmd_Close->clicked();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(windows.checks);
}

TEST_F(ChecksFixture, EmptyFolderSaysSo) {
    QTemporaryDir empty;
    windows.test.bench.logFolder = empty.path();
    windows.showChecks();
    ASSERT_TRUE(windows.checks);
    EXPECT_EQ(windows.checks->lbl_Messages->text(), "No check counts in these days.");
}

TEST_F(ChecksFixture, HeaderShowsTheNoticeWhileARuleFires) {
    Form_Header& header = windows.header;
    windows.test.bench.checkNotices = {"3 of the last 10 checks failed.",
                                       "No passed check for more than a day."};
    windows.test.refreshView();
    EXPECT_FALSE(header.lbl_CheckNotice->isHidden());
    EXPECT_EQ(header.lbl_CheckNotice->text(),
              "CHECKS: 3 of the last 10 checks failed.  (and 1 more)");

    // Touching the notice opens the chart.
    header.lbl_CheckNotice->clicked();
    EXPECT_TRUE(windows.checks);

    windows.test.bench.checkNotices.clear();
    windows.test.refreshView();
    EXPECT_TRUE(header.lbl_CheckNotice->isHidden());
}

// The chart opens over the test window and never over the header, whose LOG OUT and TOOLS stay
// within reach.
TEST_F(ChecksFixture, ChartLeavesTheHeaderFree) {
    Form_Header& header = windows.header;
    header.setGeometry(0, 0, 1000, scaled(80));
    const QRect bar = header.frameGeometry();
    // Where the test window is (its frame), and whether it reaches up over the header.
    const struct {
        const char* name;
        QRect test;
    } cases[] = {
        {"under the header", QRect(0, bar.bottom() + 20, 560, 500)},
        {"moved up over the header", QRect(40, 0, 560, 160)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        windows.test.setGeometry(c.test);
        const QRect test = windows.test.frameGeometry();
        windows.showChecks();
        ASSERT_TRUE(windows.checks);
        const QRect chart = windows.checks->frameGeometry();
        EXPECT_FALSE(chart.intersects(bar));
        EXPECT_EQ(chart.left(), test.left());
        EXPECT_EQ(chart.width(), test.width());
        if (test.top() > bar.bottom()) {
            EXPECT_EQ(chart, test); // the test window's area
        } else {
            EXPECT_EQ(chart.top(), bar.bottom() + 1);
            EXPECT_GE(chart.height(), scaled(400));
        }
    }
}

// What the chart draws: a cross only on the channel over its limit, the failed check's time on
// the time axis, the limits under the channels' lines, and the code axis's title.
TEST_F(ChecksFixture, ChartMarksTheChannelThatFailed) {
    QTemporaryDir logs;
    const QDateTime now = t.ctx.now();
    // 2 um runs along the 5 um limit (15); the failed check is over its limit on 2 um only.
    QStringList passed;
    for (int day : {20, 16, 12, 6, 2})
        passed << checkLine(now.addDays(-day), 15, 12, 9);
    writeLog(logs.path(), kStandardPassedLogFile, passed);
    writeLog(logs.path(), kStandardErrorLogFile, {checkLine(now.addDays(-9), 19, 12, 9)});
    windows.test.bench.logFolder = logs.path();
    windows.test.setGeometry(0, 0, 900, 800);
    windows.showChecks();
    ASSERT_TRUE(windows.checks);
    Form_Checks& form = *windows.checks;
    const QImage image = form.pic_Chart->grab().toImage();
    const CheckChart& chart = form.overview().chart;
    ASSERT_EQ(chart.series[0].size(), 6u);
    const CheckChart::Point failed2 = chart.series[0][3]; // in time order
    ASSERT_FALSE(failed2.passed);

    auto around = [&](const CheckChart::Point& p) {
        const QPoint c = form.plotPoint(p.x, p.y).toPoint();
        const int r = scaled(10);
        return QRect(c.x() - r, c.y() - r, 2 * r, 2 * r);
    };
    EXPECT_GT(pixelsIn(image, around(failed2), kFailedRed), 5);
    EXPECT_EQ(pixelsIn(image, around(chart.series[1][3]), kFailedRed), 0);
    EXPECT_EQ(pixelsIn(image, around(chart.series[2][3]), kFailedRed), 0);
    // The failed check's time, under the time axis.
    const QRectF plot = form.plotArea();
    const int failedX = int(form.plotPoint(failed2.x, 0).x());
    EXPECT_GT(pixelsIn(image, QRect(failedX - 3, int(plot.bottom()) + 2, 7, scaled(6)), kFailedRed),
              3);

    // The 2 um line along the 5 um limit is whole: gold all along, no blue dash over it.
    const Palette& p = t.ctx.palette();
    const int row = int(form.plotPoint(0, chart.yOf(15)).y());
    const int from = int(form.plotPoint(chart.series[0][0].x, 0).x()) + scaled(8);
    const int to = int(form.plotPoint(chart.series[0][2].x, 0).x()) - scaled(8);
    ASSERT_GT(to - from, 50);
    int gold = 0;
    for (int x = from; x <= to; ++x)
        gold += isColour(image.pixelColor(x, row), p.clr_Gold) ? 1 : 0;
    EXPECT_EQ(gold, to - from + 1);

    // "ISO 4406 code" along the axis: white left of the plot between two code labels, where no
    // code is written.
    const int middle = int(plot.center().y());
    int titlePixels = 0;
    for (int y = middle - scaled(30); y <= middle + scaled(30); ++y) {
        bool nearLabel = false;
        for (int code = chart.lowCode; code <= chart.highCode; ++code)
            nearLabel =
                nearLabel || std::abs(y - form.plotPoint(0, chart.yOf(code)).y()) < scaled(12);
        if (!nearLabel)
            titlePixels += pixelsIn(image, QRect(0, y, int(plot.left()) - 2, 1),
                                    QColor(p.clr_White.r, p.clr_White.g, p.clr_White.b));
    }
    EXPECT_GT(titlePixels, 5);
}

// One check is "1 check" in the title.
TEST_F(ChecksFixture, TitleCountsOneCheck) {
    QTemporaryDir logs;
    writeLog(logs.path(), kStandardPassedLogFile, {checkLine(t.ctx.now().addDays(-1), 16, 13, 10)});
    windows.test.bench.logFolder = logs.path();
    windows.showChecks();
    ASSERT_TRUE(windows.checks);
    EXPECT_TRUE(windows.checks->lbl_Title->text().endsWith("   1 check, 0 failed"))
        << windows.checks->lbl_Title->text().toStdString();
}

// The notice says what follows its first message in words, in letters as tall as a caption.
TEST_F(ChecksFixture, HeaderNoticeIsReadable) {
    Form_Header& header = windows.header;
    header.setGeometry(0, 0, 1280, scaled(80));
    header.show();
    const struct {
        QStringList messages;
        const char* text;
    } cases[] = {
        {{"No passed check for more than a day."}, "CHECKS: No passed check for more than a day."},
        {{"Last check is at its limit on 5 µm.", "3 of the last 10 checks failed."},
         "CHECKS: Last check is at its limit on 5 µm.  (and 1 more)"},
        {{"Last check is at its limit on 5 µm.", "3 of the last 10 checks failed.",
          "No passed check for more than a day."},
         "CHECKS: Last check is at its limit on 5 µm.  (and 2 more)"},
    };
    for (const auto& c : cases) {
        header.setCheckNotices(c.messages);
        EXPECT_EQ(header.lbl_CheckNotice->text(), QString::fromUtf8(c.text));
    }

    // The gold letters of the notice (at least half gold over the bar's blues and greys): from
    // the top of "L" and "k" to the bottom of "µ".
    const QImage image = header.grab().toImage();
    const QRect notice = header.lbl_CheckNotice->geometry();
    int top = -1, bottom = -1, left = notice.right();
    for (int y = notice.top(); y <= notice.bottom(); ++y)
        for (int x = notice.left(); x <= notice.right(); ++x)
            if (const QColor pixel = image.pixelColor(x, y); pixel.red() - pixel.blue() > 100) {
                top = top < 0 ? y : top;
                bottom = y;
                left = std::min(left, x);
            }
    ASSERT_GE(top, 0) << "no notice drawn";
    EXPECT_GE(bottom - top + 1, 13) << "letters " << bottom - top + 1 << " px high";
    // Whole on the bar, clear of the TOOLS target and of the user's name.
    EXPECT_TRUE(header.rect().contains(notice));
    EXPECT_FALSE(notice.intersects(header.img_config->geometry()));
    EXPECT_GT(left, header.lbl_Station->x() + header.lbl_UserDesc->fontMetrics().horizontalAdvance(
                                                  header.lbl_UserDesc->text()));
}
