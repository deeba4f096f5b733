/*
 * Tests the Batch model against the fake LIMS, which answers from queued results. Reading batch
 * samples turns rows into Samples records, keeps or drops each row by its ERROR column and trims
 * text. Adding a sample puts it in the next place, and saving sends one statement per sample that
 * has a lab number. Closing and deleting report the LIMS refusal, and debug mode sends nothing.
 */
#include "results/Batch.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

namespace {

// The column order must match the value order in batchRow.
const QStringList kBatchCols{"ERROR",     "DETAIL_ID", "BATCH_ID",    "POSITION",
                             "SAMPLE_ID", "RUN_NO",    "SAMPLE_TYPE", "STATUS",
                             "WEIGHT",    "EXTRA",     "PRIORITY"};

// DETAIL_ID is 500 plus the position and BATCH_ID is always 41; SAMPLE_TYPE and EXTRA carry spaces
// so that trimming can be checked, and WEIGHT is null.
ResultSet::Row batchRow(const QVariant& error, int position, const QVariant& sampleId) {
    return {error,      500 + position, 41,         position,     sampleId, 1,
            " SAMPLE ", "READY",        QVariant(), " RID=1021 ", "NORMAL"};
}

// A fresh TestContext per test, so the collection of samples starts empty.
struct BatchModel : ::testing::Test {
    Batch& batch() { return t.models.batch(); }
    // Fixed arguments; the samples read land in batch().Sample.
    void read() { batch().Get_Batch_Samples(41, "PC-07", "QTAMIS", "PrtCount"); }
    TestContext t;
};

TEST_F(BatchModel, LoadKeepsRowsWithoutAPositiveError) {
    EXPECT_EQ(&batch(), &t.models.batch());
    // ERROR values 0, -1 and null are kept; 2 and the non-numeric "bad" are dropped, so four of
    // six rows remain. The position 70000 is kept whole.
    t.lims->pushRows(kBatchCols, {batchRow(0, 1, " 01100663 "), batchRow(2, 2, "01100664"),
                                  batchRow(-1, 3, QVariant()), batchRow(QVariant(), 4, "01100665"),
                                  batchRow("bad", 5, "01100666"), batchRow(0, 70000, "01100667")});
    // The result set goes back with all six rows, positioned on the first.
    ResultSet rs = batch().Get_Batch_Samples(41, "PC-07", "QTAMIS", "PrtCount");

    // The caller gets every row, on the first one.
    EXPECT_EQ(rs.rowCount(), 6);
    EXPECT_EQ(rs.value("POSITION").toInt(), 1);

    const QList<Samples>& s = batch().Sample;
    ASSERT_EQ(s.size(), 4);
    // The padded lab number is stored trimmed.
    EXPECT_EQ(s[0].Sample_ID.toString(), "01100663");
    EXPECT_EQ(s[0].Detail_Id.toInt(), 501);
    EXPECT_EQ(s[0].Batch_Id.toInt(), 41);
    EXPECT_EQ(s[0].Position, 1);
    EXPECT_EQ(s[0].Run_No.toInt(), 1);
    EXPECT_EQ(s[0].Sample_Type, "SAMPLE");
    // A null weight reads back as an empty string.
    EXPECT_EQ(s[0].Weight.toString(), "");
    // Padded EXTRA is stored trimmed, like SAMPLE_TYPE.
    EXPECT_EQ(s[0].Extra, "RID=1021");
    EXPECT_EQ(s[0].Priority, "NORMAL");
    EXPECT_EQ(s[1].Position, 3);
    // A row with error -1 is kept even though its sample id is null.
    EXPECT_EQ(s[1].Sample_ID.toString(), "");
    EXPECT_EQ(s[2].Position, 4);
    EXPECT_EQ(s[3].Position, 70000);
}

TEST_F(BatchModel, EmptyOrFailedAnswerKeepsThePreviousSamples) {
    t.lims->pushRows(kBatchCols, {batchRow(0, 1, "01100663"), batchRow(0, 2, "01100664")});
    read();
    ASSERT_EQ(batch().Sample.size(), 2);

    // An answer with no rows leaves the two samples read before.
    t.lims->pushRows(kBatchCols, {});
    read();
    EXPECT_EQ(batch().Sample.size(), 2);

    // A failed statement gives a result without columns, keeps the samples and raises exactly one
    // alert.
    t.lims->pushError(-1, "link down");
    EXPECT_FALSE(batch().Get_Batch_Samples(41, "PC-07", "QTAMIS", "PrtCount").hasColumns());
    EXPECT_EQ(batch().Sample.size(), 2);
    EXPECT_EQ(t.dialogs->alerts.size(), 1);

    // Rows that are all refused empty the collection: the LIMS did answer.
    t.lims->pushRows(kBatchCols, {batchRow(1, 1, "01100663")});
    read();
    EXPECT_TRUE(batch().Sample.isEmpty());
}

TEST_F(BatchModel, AddedSampleTakesTheNextPlace) {
    // With all null arguments the sample gets empty strings and position 0.
    batch().Add_New_Batch_Sample(QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                                 QVariant(), "READY", QVariant(), QVariant(), QVariant());
    ASSERT_EQ(batch().Sample.size(), 1);
    const Samples& first = batch().Sample.first();
    EXPECT_EQ(first.Sample_ID.toString(), "");
    EXPECT_EQ(first.Sample_Type, "");
    EXPECT_EQ(first.Weight.toString(), "");
    EXPECT_EQ(first.Extra, "");
    EXPECT_EQ(first.Position, 0);
    // The position comes as the string "2" and is stored as the number 2; the lab number and
    // weight are trimmed.
    batch().Add_New_Batch_Sample(9, 41, "2", " 01100663 ", 3, "SAMPLE", "READY", " 1.5 ", "x",
                                 "RUSH");
    ASSERT_EQ(batch().Sample.size(), 2);
    EXPECT_EQ(batch().Sample[1].Position, 2);
    EXPECT_EQ(batch().Sample[1].Sample_ID.toString(), "01100663");
    EXPECT_EQ(batch().Sample[1].Weight.toString(), "1.5");
}

// Of four samples, the one with an empty lab number is skipped, so three statements are sent. The
// first goes with null batch id and name, and the ones after it carry the id and name from the
// previous answer. The third is refused, which stops the save, returns false and alerts with the
// LIMS message.
TEST_F(BatchModel, SaveJoinsANewBatchAndStopsAtARefusal) {
    Batch& b = batch();
    b.Add_New_Batch_Sample(QVariant(), QVariant(), 1, "01100663", 1, "SAMPLE", "", "", "", "");
    b.Add_New_Batch_Sample(QVariant(), QVariant(), 2, "", 0, "", "", "", "", "");
    b.Add_New_Batch_Sample(QVariant(), QVariant(), 3, "01100664", 1, "SAMPLE", "", "", "", "");
    b.Add_New_Batch_Sample(QVariant(), QVariant(), 4, "01100665", 1, "SAMPLE", "", "", "", "");
    const QStringList cols{"ERROR", "BATCH_ID", "BATCH_NAME", "MESSAGE"};
    t.lims->pushRows(cols, {{0, 41, "PC-07 0105", QVariant()}});
    t.lims->pushRows(cols, {{0, 41, "PC-07 0105", QVariant()}});
    t.lims->pushRows(cols, {{3, QVariant(), QVariant(), "Batch is closed"}});
    EXPECT_FALSE(b.Save_Batch(QVariant(), "", "PC-07", "PrtCount"));

    ASSERT_EQ(t.lims->statements.size(), 3);
    EXPECT_TRUE(t.lims->statements[0].contains("@batch_id = null, @batch_name = null, "
                                               "@sample_id = '01100663'"));
    EXPECT_TRUE(t.lims->statements[1].contains("@batch_id = 41, @batch_name = 'PC-07 0105', "
                                               "@sample_id = '01100664'"));
    EXPECT_EQ(b.Batch_Id.toInt(), 41);
    EXPECT_EQ(b.Batch_, "PC-07 0105");
    EXPECT_EQ(t.dialogs->alerts, QStringList{"Error occured during save:\r\nBatch is closed"});

    // An answer with no rows also makes the save fail.
    t.lims->pushRows(cols, {});
    EXPECT_FALSE(b.Save_Batch(41, "x", "PC-07", "PrtCount"));
    t.lims->statements.clear();
    // Answers every statement the same way, so all three samples with lab numbers are saved and
    // the save succeeds.
    t.lims->fallback = [&cols](const QString&) {
        return rowsOutcome(cols, {{0, 41, "PC-07 0105", QVariant()}});
    };
    EXPECT_TRUE(b.Save_Batch(41, "x", "PC-07", "PrtCount"));
    EXPECT_EQ(t.lims->statements.size(), 3);
}

// Close: ERROR 0 succeeds, a positive error fails and alerts with the trimmed message, and no row
// fails with no alert. Delete: -1 succeeds and 1 fails with its message.
TEST_F(BatchModel, CloseAndDeleteShowTheLimsRefusal) {
    const QStringList cols{"ERROR", "MESSAGE"};
    t.lims->pushRows(cols, {{0, QVariant()}});
    EXPECT_TRUE(batch().Set_Batch_Closed(41, "PC.csv"));
    t.lims->pushRows(cols, {{5, "  Batch 41 is already closed  "}});
    EXPECT_FALSE(batch().Set_Batch_Closed(41, "PC.csv"));
    t.lims->pushRows(cols, {});
    EXPECT_FALSE(batch().Set_Batch_Closed(41, "PC.csv"));

    t.lims->pushRows(cols, {{-1, QVariant()}});
    EXPECT_TRUE(batch().Del_Sample_Position(41, 3));
    t.lims->pushRows(cols, {{1, "No sample at position 3"}});
    EXPECT_FALSE(batch().Del_Sample_Position(41, 3));
    EXPECT_EQ(t.dialogs->alerts,
              (QStringList{"Batch 41 is already closed", "No sample at position 3"}));

    // In debug mode nothing is sent; the delete succeeds for batch 41 but fails for an empty batch
    // id.
    const int sent = t.lims->statements.size();
    t.ctx.setDebugMode(true);
    EXPECT_TRUE(batch().Del_Sample_Position(41, 3));
    EXPECT_FALSE(batch().Del_Sample_Position("", 3));
    EXPECT_EQ(t.lims->statements.size(), sent);
}

} // namespace
