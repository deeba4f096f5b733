#include "counter/ReferenceReports.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct AdminRun {
    int exitCode = -1;
    QString out;
    QString err;
};

AdminRun admin(const QStringList& args, const QByteArray& input = {}) {
    QProcess process;
    process.start(QStringLiteral(ORVANE_BINARY_DIR "/tools/admin/orvane-admin"), args);
    AdminRun run;
    if (!process.waitForStarted(5000))
        return run;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(10000))
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString withCodeField(const QString& field) {
    QStringList fields = Reference_Reports().first().split(',');
    fields[31] = field;
    return fields.join(',');
}

TEST(AdminCode, JudgesReportsAsTheBenchDoes) {
    struct Case {
        const char* name;
        QStringList args;
        QByteArray input;
        int exitCode;
        QStringList expected; // pieces of the output, in order
    };
    const QString twoCodes = Reference_Reports().first();
    const Case cases[] = {
        // 51 in 20 mL is 2.55/mL: the counter's 9 where the bench's table gives 8.
        {"three codes",
         {"code", withCodeField("ISO Code: 15/13/9")},
         {},
         0,
         {"codes (2/5/15 um): 15 13 9  (the counter's own, field 31)", "code string:       15/13/9",
          "2um 222, 5um 45, 15um 3, 25um 1, 50um 0, 100um 0, 200um 0  (volume 20 mL)",
          "NAS 1638:          class 5  (5-15/15-25/25-50/50-100/>100 um: 5 3 4 00 00)",
          "SAE AS4059:        4B/3C/3D/000E/000F", "bench:             accepted"}},
        {"three codes its counts cannot give",
         {"code", withCodeField("ISO Code: 18/16/13")},
         {},
         1,
         {"code string:       18/16/13", "refused with \"An invalid count was generated.\": the "
                                         "counts do not give the counter's code: the 2 um code 18 "
                                         "under the count 4446 in 20 mL (code 15)"}},
        {"two codes",
         {"code", twoCodes},
         {},
         1,
         {"codes (2/5/15 um): 13 9 (none)",
          "refused with \"Invalid file configuration.  See Administrator\"", "15 um"}},
        // The code beside the classes is that of the multiplied counts, as the bench shows it.
        {"no ISO field, diluted",
         {"code", "--diluted", withCodeField("")},
         {},
         0,
         {"(of the counts saved, diluted 1:10)", "code string:       18/16/12",
          "2um 2223, 5um 454, 15um 26", "diluted 1:10", "NAS 1638:          class 8",
          "SAE AS4059:        8B/6C/7D/000E/000F", "accepted"}},
        {"the counter's code, diluted",
         {"code", "--diluted", withCodeField("ISO Code: 15/13/9")},
         {},
         0,
         {"codes (2/5/15 um): 18 16 12  (of the counts saved, diluted 1:10)",
          "code string:       18/16/12", "diluted 1:10", "accepted"}},
        {"readable codes, a count not a number",
         {"code", withCodeField("ISO Code: 18/16/13").replace(",13,0,0,0,0,", ",x,0,0,0,0,")},
         {},
         1,
         {"code string:       18/16/13", "counts per mL:     not available: the count of field 19",
          "refused with \"An invalid count was generated.\": the count of field 19 \"x\""}},
        {"codes beyond int",
         {"code", withCodeField("ISO Code: 4294967314/4294967312/4294967309")},
         {},
         1,
         {"refused with \"Invalid file configuration.  See Administrator\"",
          "\"4294967314\" is outside 0 to 30"}},
        {"several from standard input",
         {"code", "-"},
         (withCodeField("ISO Code: 2/2/2") + "\r\n\r\n" + twoCodes + "\n").toLatin1(),
         1,
         {"report 1:", "refused with \"An invalid count was generated.\"",
          "report 2:", "Invalid file configuration"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AdminRun run = admin(c.args, c.input);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        qsizetype at = 0;
        for (const QString& piece : c.expected) {
            const qsizetype found = run.out.indexOf(piece, at);
            EXPECT_GE(found, 0) << "missing: " << piece.toStdString() << "\nin:\n"
                                << run.out.toStdString();
            at = found < 0 ? at : found + piece.size();
        }
    }
}

TEST(AdminCode, ReadsAFileAndRejectsBadUse) {
    QTemporaryDir dir;
    const QString path = dir.filePath("reports.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (const QString& report : Reference_Reports().mid(0, 3))
        file.write(report.toLatin1() + "\r\n");
    file.close();
    const AdminRun fromFile = admin({"code", "--file", path});
    EXPECT_EQ(fromFile.exitCode, 1); // the stored reports carry two codes only
    EXPECT_TRUE(fromFile.out.contains("report 3:"));
    EXPECT_FALSE(fromFile.out.contains("report 4:"));
    EXPECT_TRUE(fromFile.out.contains("code string:       14/11"));

    const AdminRun noVolume =
        admin({"code", withCodeField("ISO Code: 18/16/13").replace(",20.00,", ",0,")});
    EXPECT_TRUE(noVolume.out.contains("classes:           not available"))
        << noVolume.out.toStdString();
    EXPECT_FALSE(noVolume.out.contains("NAS 1638"));

    EXPECT_EQ(admin({"code", "--file", dir.filePath("missing.txt")}).exitCode, 2);
    EXPECT_EQ(admin({"code"}).exitCode, 2);
    EXPECT_EQ(admin({"code", "-"}, "\n\n").exitCode, 2);
}

} // namespace
