// What the embedded LIMS's procedures do to the laboratory: acquisition, counts, repeats,
// removals, the bath and histories.
#include "lims/LimsProcedures.h"
#include "lims/LimsTestLab.h"

namespace {

QString acquisition(const QString& action, int empNum, const QString& station) {
    return QStringLiteral("exec labrack.dbo.rack_acquisition_upd @rack_id = 1003, @emp_num = %1, "
                          "@station = '%2', @action = '%3'")
        .arg(empNum)
        .arg(station, action);
}

QString rackLoad(const QString& rack) {
    return QStringLiteral("exec labrack.dbo.outstanding_rackTests @rack_desc = '%1', @test_group = "
                          "'PrtCount'")
        .arg(rack);
}

QString saveCount(const QString& labNumber) {
    return QStringLiteral(
               "exec Lab.dbo.import_PC002 @labnumber = '%1', @instrumentid = 'PC002', @filename = "
               "'USER_INTERFACE', @labcode = 'QTAMIS', @method = 'ISO4406', @sampleVolume = '20', "
               "@factorVolume = 1, @pc2m = '6785', @pc5m = '2818', @pc15m = '408', @pc25m = '133', "
               "@pc50m = '18', @pc100m = '0', @pc200m = '0', @empnum = 101, @test = 'N' ")
        .arg(labNumber);
}

QString redo(const QString& labNumber) {
    return QStringLiteral("exec Lab.dbo.labtrack_inserttest  @labnumber = '%1', @labcode = "
                          "'QTAMIS', @testgrp = 'PrtCount', @class = 'REDO', @comments = 'Test "
                          "inserted by technician (Anna Berger)',@return_status = 'Y'")
        .arg(labNumber);
}

QString history(const QString& labNumber) {
    return QStringLiteral("exec labrack.dbo.get_pc_history 'QTAMIS', '%1'").arg(labNumber);
}

QString bath(const QString& action, const QString& labNumber, int position) {
    if (action == QLatin1String("DELETE"))
        return QStringLiteral("exec labrack.dbo.set_PC_Bath @sampleId = '%1', @extra = null, "
                              "@empNum = 101, @position = %2, @action = 'DELETE', @test = 0")
            .arg(labNumber)
            .arg(position);
    return QStringLiteral("exec labrack.dbo.set_PC_Bath @sampleId = '%1', @extra = 'RD=PC RACK "
                          "03RID=1003', @empNum = 101, @position = %2, @instrumentId = 'PC002', "
                          "@action = 'ADD', @test = 0")
        .arg(labNumber)
        .arg(position);
}

int outstandingCount(LimsTestLab& lab) {
    ResultSet rs = lab.rows("select * from labrack.dbo.TBL_TestGroup_Count('QTAMIS', 'PrtCount') ");
    return rs.value("COUNT").toInt();
}

TEST(EmbeddedLimsRacks, SecondStationIsRefusedAndNamedUntilTheHolderReleases) {
    LimsTestLab lab;
    ResultSet got = lab.rows(acquisition("GET", 101, "PARTICLE COUNT"));
    EXPECT_EQ(got.value("ERROR").toInt(), 0);
    EXPECT_EQ(got.value("CURR_USER").toInt(), 101);

    // Another employee, and the same employee at another station, are refused with the holder.
    for (const auto& [emp, station] : {std::pair{102, QStringLiteral("PARTICLE COUNT")},
                                       std::pair{101, QStringLiteral("SCREENING")}}) {
        for (const QString& action : {QStringLiteral("GET"), QStringLiteral("PUT")}) {
            ResultSet refused = lab.rows(acquisition(action, emp, station));
            EXPECT_EQ(refused.value("ERROR").toInt(), 1);
            EXPECT_EQ(refused.value("CURR_USER").toInt(), 101);
            EXPECT_EQ(refused.text("CURR_STATION"), "PARTICLE COUNT");
            EXPECT_EQ(refused.text("MESSAGE"), "Rack is in use by Anna Berger at PARTICLE COUNT");
        }
    }
    ResultSet loaded = lab.rows(rackLoad(demo::kRack03));
    EXPECT_EQ(loaded.value("CURR_USER").toInt(), 101);
    EXPECT_EQ(loaded.text("CURRENT_RACK_STATUS"), "IN USE BY Anna Berger AT PARTICLE COUNT");

    EXPECT_EQ(lab.rows(acquisition("PUT", 101, "PARTICLE COUNT")).value("ERROR").toInt(), 0);
    EXPECT_TRUE(lab.rows(rackLoad(demo::kRack03)).isNull("CURR_USER"));
    EXPECT_EQ(lab.rows(acquisition("GET", 102, "PARTICLE COUNT")).value("ERROR").toInt(), 0);
}

TEST(EmbeddedLimsRacks, UnknownRackEmployeeOrActionIsRefusedWithAMessage) {
    LimsTestLab lab;
    const QStringList statements{
        "exec labrack.dbo.rack_acquisition_upd @rack_id = 9999, @emp_num = 101, @station = 'PC', "
        "@action = 'GET'",
        acquisition("GET", 999, "PC"), acquisition("TAKE", 101, "PC"),
        acquisition("GET", 104, "PC") /* dismissed */};
    for (const QString& sql : statements) {
        ResultSet rs = lab.rows(sql);
        EXPECT_EQ(rs.value("ERROR").toInt(), 1) << sql.toStdString();
        EXPECT_FALSE(rs.text("MESSAGE").isEmpty());
    }
    EXPECT_TRUE(lab.scalar("SELECT curr_user FROM racks WHERE rack_id = 1003").isNull());
}

TEST(EmbeddedLimsCounts, SaveRedoAndSaveAgainFollowTheRunNumbers) {
    LimsTestLab lab;
    const int before = outstandingCount(lab);
    ResultSet saved = lab.rows(saveCount(demo::kReadyDirty));
    EXPECT_EQ(saved.text("STATUS"), "DONE");
    EXPECT_EQ(saved.value("LAB_ID").toLongLong(), 500045);
    EXPECT_EQ(saved.text("LAB_CODE"), "QTAMIS");
    EXPECT_EQ(saved.value("RUN_NO").toInt(), 1);
    EXPECT_EQ(outstandingCount(lab), before - 1);
    // 6785, 2818 and 408 particles in 20 ml: 339, 141 and 20 per ml.
    ResultSet h = lab.rows(history(demo::kReadyDirty));
    EXPECT_EQ(h.text("STATUS"), "ENTERED");
    EXPECT_EQ(h.text("ISO"), "16/14/11");
    EXPECT_EQ(h.value("ISO_5").toInt(), 14);
    EXPECT_EQ(lab.scalar("SELECT pc15 FROM testgroup_pc WHERE lab_id = 500045").toInt(), 408);

    // Saved once, the test is done: a second save is refused, not recorded twice.
    ResultSet again = lab.rows(saveCount(demo::kReadyDirty));
    EXPECT_EQ(again.text("STATUS"), "NOT_READY");
    EXPECT_EQ(lab.scalar("SELECT COUNT(*) FROM testgroup_pc WHERE lab_id = 500045").toInt(), 1);

    ResultSet repeat = lab.rows(redo(demo::kReadyDirty));
    EXPECT_EQ(repeat.text("STATUS"), "READY");
    EXPECT_EQ(repeat.value("RUN_NO").toInt(), 2);
    EXPECT_EQ(outstandingCount(lab), before);
    ResultSet position = lab.rows(rackLoad(demo::kRack03));
    EXPECT_EQ(position.text("STATUS"), "READY");
    EXPECT_EQ(position.value("RUN_NO").toInt(), 2);
    EXPECT_EQ(position.text("PRIORITY"), "RETEST");
    // Asking again while the repeat is outstanding inserts nothing more.
    EXPECT_EQ(lab.rows(redo(demo::kReadyDirty)).value("RUN_NO").toInt(), 2);

    EXPECT_EQ(lab.rows(saveCount(demo::kReadyDirty)).value("RUN_NO").toInt(), 2);
}

TEST(EmbeddedLimsCounts, InvalidCountsAndUnknownSamplesAreNotSaved) {
    LimsTestLab lab;
    QString badCount = saveCount(demo::kReadyDirty);
    badCount.replace("@pc5m = '2818'", "@pc5m = 'x12'");
    QString badVolume = saveCount(demo::kReadyDirty);
    badVolume.replace("@sampleVolume = '20'", "@sampleVolume = '0'");
    const struct {
        QString sql;
        const char* status;
    } cases[] = {{badCount, "INVALID"},
                 {badVolume, "INVALID"},
                 {saveCount("09999999"), "NOT_FOUND"},
                 {saveCount(demo::kDone), "NOT_READY"}};
    for (const auto& c : cases) {
        ResultSet rs = lab.rows(c.sql);
        EXPECT_EQ(rs.text("STATUS"), c.status) << c.sql.toStdString();
        EXPECT_FALSE(rs.text("MESSAGE").isEmpty());
    }
    EXPECT_EQ(lab.scalar("SELECT COUNT(*) FROM testgroup_pc WHERE run_no = 1 AND lab_id IN "
                         "(500045, 500046)")
                  .toInt(),
              0);
}

TEST(EmbeddedLimsCounts, RemovalTakesTheTestOffTheRack) {
    LimsTestLab lab;
    const int before = outstandingCount(lab);
    ResultSet removed = lab.rows(
        "exec lab.dbo.labtrack_testaction @labnumber = '01100647', @empnum = 101, @labcode = "
        "'QTAMIS', @testgrp = 'PrtCount', @testaction = 'TOO_DARK' ");
    EXPECT_EQ(removed.text("LAB_STATUS"), "DONE");
    EXPECT_EQ(outstandingCount(lab), before - 1);
    ResultSet rack = lab.rows(rackLoad(demo::kRack03));
    QStringList onRack;
    for (; !rack.atEnd(); rack.moveNext())
        onRack.append(rack.text("WORK_ORDER_NO"));
    EXPECT_EQ(onRack, (QStringList{demo::kReadyDirty, demo::kDone}));
    EXPECT_EQ(lab.scalar("SELECT test_action FROM lab_tracking WHERE lab_id = 500047").toString(),
              "TOO_DARK");
    // A second removal finds nothing outstanding.
    ResultSet twice = lab.rows(
        "exec lab.dbo.labtrack_testaction @labnumber = '01100647', @empnum = 101, @labcode = "
        "'QTAMIS', @testgrp = 'PrtCount', @testaction = 'TOO_DARK' ");
    EXPECT_EQ(twice.value("ERROR").toInt(), 1);
    EXPECT_NE(twice.text("LAB_STATUS"), "READY");
}

TEST(EmbeddedLimsHistory, CleanDirtyNotEnteredAndNone) {
    LimsTestLab lab;
    const struct {
        QString labNumber;
        int rows;
        const char* status;
        const char* iso;
    } cases[] = {{demo::kReadyClean, 1, "ENTERED", "15/13/10"},
                 {demo::kReadyDirty, 1, "ENTERED", "21/19/17"},
                 {demo::kReadyNotEntered, 1, "NOT_ENTERED", ""},
                 {demo::kReadyNoHistory, 0, "", ""},
                 {"77777777", 0, "", ""}};
    for (const auto& c : cases) {
        ResultSet rs = lab.rows(history(c.labNumber));
        ASSERT_EQ(rs.rowCount(), c.rows) << c.labNumber.toStdString();
        if (c.rows == 0)
            continue;
        EXPECT_EQ(rs.text("STATUS"), c.status);
        EXPECT_EQ(rs.text("ISO"), c.iso);
        if (QByteArray(c.status) == "NOT_ENTERED") {
            EXPECT_TRUE(rs.isNull("ISO_5"));
        }
    }
}

TEST(EmbeddedLimsBath, AddRefusesTakenSamplesAndPositionsThenDeleteEmptiesIt) {
    LimsTestLab lab;
    EXPECT_EQ(lab.rows("exec labrack.dbo.get_batch_samples @batch_id = null, @lab_code = "
                       "'QTAMIS', @instrument_id = 'PC002', @test_group = 'PrtCount'")
                  .rowCount(),
              0);
    EXPECT_EQ(lab.rows("exec labrack.dbo.Get_PC_Bath_OldestRack @labcode = 'QTAMIS'").rowCount(),
              0);

    EXPECT_EQ(lab.rows(bath("ADD", demo::kReadyDirty, 1)).value("ERROR").toInt(), 0);
    const struct {
        QString sql;
        const char* message;
    } refused[] = {
        {bath("ADD", demo::kReadyDirty, 2),
         "Sample 01100645 is already in the bath of PC002 at position 1."},
        {bath("ADD", demo::kReadyNotEntered, 1),
         "Bath position 1 of PC002 already holds sample 01100645."},
        {bath("ADD", demo::kDone, 2), "Sample 01100646 has no outstanding particle count."},
        {bath("ADD", demo::kReadyNotEntered, 31), "Bath position 31 does not exist (1 to 30)."},
        {bath("DELETE", demo::kReadyDirty, 2),
         "Sample 01100645 is not in the bath at position 2."}};
    for (const auto& r : refused) {
        ResultSet rs = lab.rows(r.sql);
        EXPECT_EQ(rs.value("ERROR").toInt(), 1) << r.sql.toStdString();
        EXPECT_EQ(rs.text("MESSAGE").toStdString(), r.message);
    }

    lab.now = lab.now.addSecs(60);
    EXPECT_EQ(lab.rows(bath("ADD", demo::kReadyClean, 2)).value("ERROR").toInt(), 0);
    ResultSet content = lab.rows("exec labrack.dbo.get_batch_samples @batch_id = null, @lab_code = "
                                 "'QTAMIS', @instrument_id = 'PC002', @test_group = 'PrtCount'");
    ASSERT_EQ(content.rowCount(), 2);
    EXPECT_EQ(content.value("POSITION").toInt(), 1);
    EXPECT_EQ(content.text("SAMPLE_ID"), demo::kReadyDirty);
    EXPECT_EQ(content.text("EXTRA"), "RD=PC RACK 03RID=1003");
    EXPECT_EQ(content.text("PRIORITY"), "NORMAL");
    EXPECT_EQ(content.value("RUN_NO").toInt(), 1);
    EXPECT_EQ(content.value("ERROR").toInt(), 0);
    // The rack that has been longest in the bath is that of the first sample.
    EXPECT_EQ(
        lab.rows("exec labrack.dbo.Get_PC_Bath_OldestRack @labcode = 'QTAMIS'").text("RACK_DESC"),
        demo::kRack03);

    EXPECT_EQ(lab.rows(bath("DELETE", demo::kReadyDirty, 1)).value("ERROR").toInt(), 0);
    EXPECT_EQ(lab.rows(bath("DELETE", demo::kReadyClean, 2)).value("ERROR").toInt(), 0);
    EXPECT_EQ(lab.rows("exec labrack.dbo.get_batch_samples @batch_id = null, @lab_code = "
                       "'QTAMIS', @instrument_id = 'PC002', @test_group = 'PrtCount'")
                  .rowCount(),
              0);
}

TEST(EmbeddedLimsBatches, UnknownOrClosedBatchesAnswerWithAPositiveError) {
    LimsTestLab lab;
    ResultSet missing = lab.rows("exec labrack.dbo.get_batch_samples @batch_id = 77, @lab_code = "
                                 "'QTAMIS', @instrument_id = 'PC002', @test_group = 'PrtCount'");
    ASSERT_EQ(missing.rowCount(), 1);
    EXPECT_GT(missing.value("ERROR").toInt(), 0);

    ResultSet saved = lab.rows(
        "exec labrack.dbo.set_batch_samples    @batch_id = null, @batch_name = 'KF RUN 1', "
        "@sample_id = '01100774', @sample_type = 'SAMPLE', @weight = '1.02', @instrument_id = "
        "'KF01', @test_group = 'KF', @lab_code = 'QTAMIS'");
    const qlonglong batchId = saved.value("BATCH_ID").toLongLong();
    const QString close = QStringLiteral("exec labrack.dbo.Set_Batch_Closed @batch_id = %1, "
                                         "@file_name = 'kf.csv', @completedBy = "
                                         "'VB:Set_Batch_Closed'")
                              .arg(batchId);
    EXPECT_EQ(lab.rows(close).value("ERROR").toInt(), 0);
    ResultSet twice = lab.rows(close);
    EXPECT_EQ(twice.value("ERROR").toInt(), 1);
    EXPECT_EQ(twice.text("MESSAGE"), QStringLiteral("Batch %1 is already closed.").arg(batchId));
    EXPECT_EQ(lab.rows(QStringLiteral("exec labrack.dbo.set_Batch_Sample_del @batch_id = %1, "
                                      "@position = 1")
                           .arg(batchId))
                  .value("ERROR")
                  .toInt(),
              1);
}

TEST(EmbeddedLimsScreening, RatingsOutsideTheirVocabularyAreRefused) {
    LimsTestLab lab;
    ResultSet rs = lab.rows(
        "exec lab.dbo.tgrp_Screen_upd @labid = 500162, @saveaction = 'UPDATE', @testgroup = "
        "'SCREEN', @white_metal = 'LOTS' , @babbitt = null, @precipitate = null, @silt = null, "
        "@debris = null, @dirt = null, @appearance = null, @odor = null, @h2o_emul = null, "
        "@h2o_free = null, @completed = 'N', @runno = 1, @status_visual = 0, @status_spat = 0, "
        "@status_image = 0");
    EXPECT_EQ(rs.value("ERROR").toInt(), 1);
    EXPECT_EQ(rs.text("MESSAGE"), "'LOTS' is not a rating for white_metal.");

    lab.rows("exec lab.dbo.tgrp_Screen_upd @labid = 500162, @saveaction = 'UPDATE', @testgroup = "
             "'SCREEN', @white_metal = 'NONE' , @babbitt = null, @precipitate = null, @silt = "
             "'heavy' , @debris = null, @dirt = null, @appearance = null, @odor = null, @h2o_emul "
             "= null, @h2o_free = null, @completed = 'N', @runno = 1, @status_visual = -1, "
             "@status_spat = 0, @status_image = 0");
    ResultSet query = lab.rows("exec lab.dbo.tgrp_query @testgroup = 'SCREEN', @labid = 500162, "
                               "@labcode = 'QTAMIS', @status = 'READY', @histories = 'N'");
    EXPECT_EQ(query.text("SILT"), "HEAVY");
    EXPECT_EQ(query.value("STATUS_VISUAL").toInt(), -1);
    EXPECT_EQ(query.text("STATUS"), "READY");
}

TEST(EmbeddedLimsIsoCode, FollowsTheLaboratoryTable) {
    const struct {
        double count, volume;
        const char* code;
    } cases[] = {{0, 10, ""},      {1, 5, "7"},     {5, 2, "8"},       {7, 2, "9"},
                 {1300, 1, "17"},  {1301, 1, "18"}, {320000, 1, "25"}, {320001, 1, ""},
                 {6785, 20, "16"}, {408, 20, "11"}, {10, 0, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(limsprocs::isoCode(c.count, c.volume).toStdString(), c.code)
            << c.count << "/" << c.volume;
}

} // namespace
