#include "counter/CounterReport.h"
#include "counter/ReferenceReports.h"
#include "iso/IsoCoding.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// Checks the layout every counter report has, whatever its counts.
void expectReportLayout(const QString& report) {
    const QStringList f = report.split(QLatin1Char(','));
    ASSERT_EQ(f.size(), 33) << report.toStdString();
    EXPECT_EQ(f[0], "!LPR1");
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d$").match(f[1]).hasMatch());
    EXPECT_TRUE(f[2] == "BP" || f[2] == "BF");
    EXPECT_EQ(f.mid(3, 5), QStringList({"RP", "GP", "LP", "8", "C"}));
    EXPECT_EQ(f.mid(8, 8), QStringList({"2.00", "5.00", "15.00", "25.00", "50.00", "100.00",
                                        "100.00", "100.00"}));
    for (int i = 16; i < 24; ++i)
        EXPECT_TRUE(QRegularExpression("^\\d+$").match(f[i]).hasMatch()) << i;
    for (int i = 16; i < 21; ++i)
        EXPECT_GE(f[i].toLongLong(), f[i + 1].toLongLong()) << "cumulative counts, field " << i;
    EXPECT_EQ(f[21], f[22]);
    EXPECT_EQ(f[21], f[23]);
    EXPECT_TRUE(QRegularExpression("^\\d+\\.00$").match(f[24]).hasMatch());
    EXPECT_TRUE(QRegularExpression("^\\d\\d/\\d\\d/\\d\\d$").match(f[25]).hasMatch());
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(f[26]).hasMatch());
    EXPECT_EQ(f[27], "LAB.TECH");
    EXPECT_EQ(f[28], "22222222");
    EXPECT_EQ(f[30], "");
    EXPECT_EQ(f[32], "");
}

TEST(ReferenceReports, TwentyFiveReportsInTheCodeListsOrder) {
    const QStringList& codes = Iso_Code_List();
    const QStringList& reports = Reference_Reports();
    ASSERT_EQ(codes.size(), 25);
    ASSERT_EQ(reports.size(), 25);
    EXPECT_EQ(codes.first(), "13/9");
    EXPECT_EQ(codes.last(), "22/21");
    EXPECT_EQ(reports.first(),
              "!LPR1,00:00:28.76,BP,RP,GP,LP,8,C,2.00,5.00,15.00,25.00,50.00,100.00,100.00,"
              "100.00,4446,908,51,13,0,0,0,0,20.00,03/26/04,12:05:03,LAB.TECH,22222222,CHECK,,"
              "ISO Code: 13/9,");

    QSet<QString> volumes;
    int withBF = 0;
    for (int i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(codes[i].toStdString());
        expectReportLayout(reports[i]);
        const QStringList f = reports[i].split(QLatin1Char(','));
        EXPECT_EQ(f[31], "ISO Code: " + codes[i]);
        EXPECT_TRUE(f[29] == "CHECK" || QRegularExpression("^\\d{8}$").match(f[29]).hasMatch());
        volumes.insert(f[24]);
        withBF += f[2] == "BF";
    }
    EXPECT_EQ(volumes, QSet<QString>({"20.00", "15.00", "8.00"}));
    EXPECT_EQ(withBF, 1);
}

TEST(ReferenceReports, CountsGiveTheCodeTheyCarry) {
    const QStringList& codes = Iso_Code_List();
    const QStringList& reports = Reference_Reports();
    for (int i = 1; i < reports.size(); ++i) {
        const QStringList f = reports[i].split(QLatin1Char(','));
        const QString computed = Get_ISO_Code(f[17], f[24]) + "/" + Get_ISO_Code(f[18], f[24]);
        EXPECT_EQ(computed, codes[i]) << reports[i].toStdString();
    }
    // The "16/11" line: 10424 and 394 particles in 20 mL.
    const QStringList f = reports[codes.indexOf("16/11")].split(QLatin1Char(','));
    EXPECT_EQ(f[17], "10424");
    EXPECT_EQ(f[18], "394");
    EXPECT_EQ(f[24], "20.00");
    // The first line is the counter's own print-out: 51 in 20 mL (2.55 per mL) is 9 on the
    // counter's fractional scale, but rounds to 3 and so codes 8 on the whole-number table.
    const QStringList first = reports[0].split(QLatin1Char(','));
    EXPECT_EQ(Get_ISO_Code(first[17], first[24]), "13");
    EXPECT_EQ(Get_ISO_Code(first[18], first[24]), "8");
}

TEST(CounterReport, ComposedReportsHaveTheCountersLayout) {
    CounterReportContent content;
    content.counts = {44460, 9080, 510, 130, 12, 3};
    content.volume = 8;
    content.when = QDateTime(QDate(2004, 3, 26), QTime(12, 5, 3));
    content.label = "01100663";
    content.isoField = counterIsoField(content.counts, content.volume, false);
    const QString report = formatCounterReport(content);
    expectReportLayout(report);
    EXPECT_EQ(report, "!LPR1,00:00:28.76,BP,RP,GP,LP,8,C,2.00,5.00,15.00,25.00,50.00,100.00,"
                      "100.00,100.00,44460,9080,510,130,12,3,3,3,8.00,03/26/04,12:05:03,LAB.TECH,"
                      "22222222,01100663,,ISO Code: 20/17/13,");
    EXPECT_EQ(counterIsoField(content.counts, 8, true), "ISO Code: 17/13");
    EXPECT_EQ(counterIsoField({0, 0, 0, 0, 0, 0}, 8, false), "ISO Code: 0/0/0");

    EXPECT_EQ(formatCountDuration(28.76), "00:00:28.76");
    EXPECT_EQ(formatCountDuration(3725.5), "01:02:05.50");
}

TEST(CounterReport, CountsForCodesCodeBackToThoseCodes) {
    const std::array<int, 3> codes[] = {{7, 7, 7},    {18, 16, 13}, {9, 8, 7},
                                        {25, 24, 23}, {15, 10, 9},  {13, 13, 13}};
    for (const auto& c : codes) {
        for (int volume : {1, 8, 15, 20}) {
            const auto counts = countsForCodes(c[0], c[1], c[2], volume);
            ASSERT_TRUE(counts);
            CounterReportContent content;
            content.counts = *counts;
            content.volume = volume;
            const CodedRecord coded = codeCounterRecord(formatCounterReport(content));
            EXPECT_EQ(coded.iso, (std::array<std::int64_t, 3>{c[0], c[1], c[2]}))
                << c[0] << "/" << c[1] << "/" << c[2] << " in " << volume;
        }
    }
    // The middle of each code's range per millilitre; code 7 from one particle up.
    EXPECT_EQ(countsForCodes(18, 16, 13, 20),
              (std::array<std::int64_t, 6>{38000, 9600, 1200, 400, 100, 20}));
    EXPECT_EQ(countsForCodes(25, 8, 7, 3), (std::array<std::int64_t, 6>{720000, 6, 3, 1, 0, 0}));
    EXPECT_FALSE(countsForCodes(6, 5, 4, 20));
    EXPECT_FALSE(countsForCodes(26, 20, 10, 20));
    EXPECT_FALSE(countsForCodes(13, 16, 18, 20)); // counts are cumulative: 2 um >= 5 um >= 15 um
    EXPECT_FALSE(countsForCodes(18, 16, 13, 0));
}

} // namespace
