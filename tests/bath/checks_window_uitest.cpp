#include "app/ui/UiWindows.h"
#include "bath/CountLogs.h"
#include "bath/ui/Form_Checks.h"
#include "counter/CounterReport.h"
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
    EXPECT_GT(pixelsOf(chart, QColor(231, 76, 60)), 20);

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
    EXPECT_EQ(header.lbl_CheckNotice->text(), "CHECKS: 3 of the last 10 checks failed. (+1)");

    // Touching the notice opens the chart.
    header.lbl_CheckNotice->clicked();
    EXPECT_TRUE(windows.checks);

    windows.test.bench.checkNotices.clear();
    windows.test.refreshView();
    EXPECT_TRUE(header.lbl_CheckNotice->isHidden());
}
