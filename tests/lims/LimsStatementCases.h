#pragma once

// Every statement text the bench sends, with the columns the bench reads from its answer, for
// the tests that check an answer of the embedded LIMS: directly and over the wire. The texts are
// copied exactly as the bench builds them, blanks included.
#include "support/LimsColumns.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <ostream>
#include <vector>

struct StatementCase {
    const char* name;
    QString sql;
    QStringList columns; // columns the bench reads
    int rows;            // expected row count; -1: at least one
    // A column and the value its first row must hold ("" for none).
    QString column;
    QVariant value;
};

inline void PrintTo(const StatementCase& c, std::ostream* os) {
    *os << c.name;
}

// Statements about a sample in the bath need one there: run this first on a fresh laboratory.
inline const QString kStatementCasesSetup = QStringLiteral(
    "exec labrack.dbo.set_PC_Bath @sampleId = '01100601', @extra = 'RD=PC RACK 01RID=1001', "
    "@empNum = 101, @position = 3, @instrumentId = 'PC002', @action = 'ADD', @test = 0");

inline const QStringList kStatusRow{"ERROR", "MESSAGE"};
inline const QStringList kBatchRow{"DETAIL_ID", "BATCH_ID",    "POSITION", "SAMPLE_ID",
                                   "RUN_NO",    "SAMPLE_TYPE", "STATUS",   "WEIGHT",
                                   "EXTRA",     "PRIORITY",    "ERROR"};

inline const std::vector<StatementCase>& limsStatementCases() {
    static const std::vector<StatementCase> cases{
        StatementCase{"documents",
                      "select * from sop.dbo.documents (nolock) where charindex('PrtCount;', "
                      "Test_Group) > 0",
                      {"DOC_ID", "DOC_TYPE"},
                      1,
                      "DOC_ID",
                      "LWI-PC-001"},
        StatementCase{"documents_none",
                      "select * from sop.dbo.documents (nolock) where charindex('Count;', "
                      "Test_Group) > 0 and charindex('XRF;', Test_Group) > 0",
                      {"DOC_ID", "DOC_TYPE"},
                      0,
                      "",
                      {}},
        StatementCase{
            "software_id",
            "SELECT * FROM   labrack.dbo.Lab_Software (nolock) WHERE  name = 'ORVANE PC' ",
            {"SOFTWARE_ID"},
            1,
            "SOFTWARE_ID",
            1},
        StatementCase{"software_settings",
                      "SELECT * FROM   labrack.dbo.Lab_Software_Settings (nolock) WHERE  "
                      "software_id = 1 AND    type = 'NORMAL' ORDER BY     software_id, Setting",
                      {"SETTING", "VALUE", "DESCRIPTION", "TYPE"},
                      13,
                      "SETTING",
                      "COMM_PORT"},
        StatementCase{"validate_password",
                      "exec lab.dbo.validate_password @source = 'Qvo', @UserPassword = 'demo2', "
                      "@labcode = 'QTAMIS'",
                      {"EMP_NUM", "ISADMIN", "FIRSTNAME", "LASTNAME", "Qvo_Func"},
                      1,
                      "LASTNAME",
                      "Okafor"},
        StatementCase{"validate_password_unknown",
                      "exec lab.dbo.validate_password @source = 'Qvo', @UserPassword = 'demo9', "
                      "@labcode = 'QTAMIS'",
                      {"EMP_NUM"},
                      0,
                      "",
                      {}},
        StatementCase{"validate_password_dismissed",
                      "exec lab.dbo.validate_password @source = 'Qvo', @UserPassword = 'demo4', "
                      "@labcode = 'QTAMIS'",
                      {"EMP_NUM"},
                      0,
                      "",
                      {}},
        StatementCase{"employee_list",
                      "select * from   corhr.dbo.view_employees(nolock) where  lab_code = 'QTAMIS' "
                      "and    dismissed = 'N'Order by    job_desc, full_name ",
                      {"EMP_NUM", "FULL_NAME", "JOB_DESC"},
                      5,
                      "FULL_NAME",
                      "Jonas Weber"},
        StatementCase{"employee_list_dismissed",
                      "select * from   corhr.dbo.view_employees(nolock) where  lab_code = 'QTAMIS' "
                      "Order by    job_desc, full_name ",
                      {"EMP_NUM", "FULL_NAME"},
                      6,
                      "",
                      {}},
        StatementCase{"employee_list_department",
                      "select * from   corhr.dbo.view_employees(nolock) where  lab_code = 'QTAMIS' "
                      "and    dismissed = 'N'and    (func_group is not null and func_group = 'PC') "
                      "union select * from   corhr.dbo.view_employees(nolock)where  emp_num in ( "
                      "select  distinct supervisor_id from    corhr.dbo.view_employees(nolock) "
                      "where   lab_code = 'QTAMIS' and     (func_group is not null and func_group "
                      "= 'PC') and    dismissed = 'N')Order by    job_desc, full_name ",
                      {"EMP_NUM", "FULL_NAME"},
                      3,
                      "FULL_NAME",
                      "Rosa Almeida"},
        StatementCase{"rack_load",
                      "exec labrack.dbo.outstanding_rackTests @rack_desc = 'PC RACK 03', "
                      "@test_group = 'PrtCount'",
                      kRackColumns, 3, "WORK_ORDER_NO", "01100645"},
        StatementCase{"rack_load_scale",
                      "exec labrack.dbo.outstanding_rackTests @rack_desc = 'KF 01', @test_group = "
                      "'KF', @weight_required = 1, @showWeighed = 0 ",
                      kRackColumns, 6, "DESIRED_WEIGHT", "1.0"},
        StatementCase{"rack_load_unknown",
                      "exec labrack.dbo.outstanding_rackTests @rack_desc = 'NO SUCH RACK', "
                      "@test_group = 'PrtCount'",
                      kRackColumns,
                      0,
                      "",
                      {}},
        StatementCase{"rack_get",
                      "exec labrack.dbo.rack_acquisition_upd @rack_id = 1003, @emp_num = 101, "
                      "@station = 'PARTICLE COUNT', @action = 'GET'",
                      {"ERROR", "CURR_USER", "CURR_STATION", "MESSAGE"},
                      1,
                      "ERROR",
                      0},
        StatementCase{"rack_put",
                      "exec labrack.dbo.rack_acquisition_upd @rack_id = 1003, @emp_num = 101, "
                      "@station = 'PARTICLE COUNT', @action = 'PUT'",
                      {"ERROR", "CURR_USER", "CURR_STATION", "MESSAGE"},
                      1,
                      "ERROR",
                      0},
        StatementCase{"rack_priority",
                      "labrack.dbo.get_rack_priority 'QTAMIS' , 'PrtCount' , 0, 0, 0",
                      {"PRIORITY"},
                      5,
                      "PRIORITY",
                      "CRITICAL"},
        StatementCase{"rack_priority_all_groups",
                      "labrack.dbo.get_rack_priority 'QTAMIS' , null, 0, 0, 0",
                      {"PRIORITY"},
                      5,
                      "PRIORITY",
                      "CRITICAL"},
        StatementCase{"rack_priority_scale",
                      "labrack.dbo.get_rack_priority 'QTAMIS' , 'KF' , 0, 0, 1, 0 , 0",
                      {"PRIORITY"},
                      -1,
                      "",
                      {}},
        StatementCase{"outstanding_racks",
                      "labrack.dbo.outstanding_racks  @lab_code = 'QTAMIS' , @test_group = "
                      "'PrtCount' , @priority = null",
                      {"RACK_ID", "RACK_DESC"},
                      12,
                      "RACK_DESC",
                      "PC RACK 01"},
        StatementCase{"outstanding_racks_priority",
                      "labrack.dbo.outstanding_racks  @lab_code = 'QTAMIS' , @test_group = "
                      "'PrtCount' , @priority = 'CRITICAL'",
                      {"RACK_ID", "RACK_DESC"},
                      5,
                      "",
                      {}},
        StatementCase{"outstanding_racks_all_groups",
                      "labrack.dbo.outstanding_racks  @lab_code = 'QTAMIS' , @priority = null",
                      {"RACK_ID", "RACK_DESC"},
                      15,
                      "",
                      {}},
        StatementCase{"outstanding_racks_scale",
                      "labrack.dbo.outstanding_racks  @lab_code = 'QTAMIS' , @test_group = 'KF' , "
                      "@priority = null, @weight_required = 1, @isWeighed = 0 ",
                      {"RACK_ID", "RACK_DESC"},
                      1,
                      "RACK_DESC",
                      "KF 01"},
        StatementCase{"outstanding_racks_spat",
                      "labrack.dbo.outstanding_racks  @lab_code = 'QTAMIS' , @test_group = "
                      "'SCREEN' , @priority = null, @spat = -1, @visual = null ",
                      {"RACK_ID", "RACK_DESC"},
                      2,
                      "",
                      {}},
        StatementCase{"test_count",
                      "select * from labrack.dbo.TBL_TestGroup_Count('QTAMIS', 'PrtCount') ",
                      {"COUNT"},
                      1,
                      "COUNT",
                      144},
        StatementCase{"test_count_weighed",
                      "select * from labrack.dbo.TBL_TestGroup_Count('QTAMIS', null) where "
                      "isWeighed = 1 ",
                      {"COUNT"},
                      5,
                      "",
                      {}},
        StatementCase{"sample_search",
                      "exec labrack.dbo.Get_RackSample  @lab_number = '01100645', @lab_code = "
                      "'QTAMIS', @lab_id = null, @test_group = 'PrtCount', @weight_required = 0, "
                      "@showWeighed = 0, @status = 'READY', @test = 'n' ",
                      {"RACK_DESC"},
                      1,
                      "RACK_DESC",
                      "PC RACK 03"},
        StatementCase{"sample_search_done",
                      "exec labrack.dbo.Get_RackSample  @lab_number = '01100646', @lab_code = "
                      "'QTAMIS', @lab_id = null, @test_group = 'PrtCount', @weight_required = 0, "
                      "@showWeighed = 0, @status = 'READY', @test = 'n' ",
                      {"RACK_DESC"},
                      0,
                      "",
                      {}},
        StatementCase{"save_count",
                      "exec Lab.dbo.import_PC002 @labnumber = '01100645', @instrumentid = 'PC002', "
                      "@filename = 'USER_INTERFACE', @labcode = 'QTAMIS', @method = 'ISO4406', "
                      "@sampleVolume = '20', @factorVolume = 1, @pc2m = '6785', @pc5m = '2818', "
                      "@pc15m = '408', @pc25m = '133', @pc50m = '18', @pc100m = '0', @pc200m = "
                      "'0', @empnum = 101, @test = 'N' ",
                      {"STATUS", "LAB_ID", "LAB_CODE", "RUN_NO"},
                      1,
                      "STATUS",
                      "DONE"},
        StatementCase{"redo_of_done",
                      "exec Lab.dbo.labtrack_inserttest  @labnumber = '01100646', @labcode = "
                      "'QTAMIS', @testgrp = 'PrtCount', @class = 'REDO', @comments = 'Test "
                      "inserted by technician (Anna Berger)',@return_status = 'Y'",
                      {"STATUS"},
                      1,
                      "STATUS",
                      "READY"},
        StatementCase{"remove",
                      "exec lab.dbo.labtrack_testaction @labnumber = '01100647', @empnum = 101, "
                      "@labcode = 'QTAMIS', @testgrp = 'PrtCount', @testaction = 'TOO_DARK' ",
                      {"LAB_STATUS"},
                      1,
                      "LAB_STATUS",
                      "DONE"},
        StatementCase{"screen_query",
                      "exec lab.dbo.tgrp_query @testgroup = 'SCREEN', @labid = 500161, @labcode = "
                      "'QTAMIS', @status = 'READY', @histories = 'N'",
                      {"APPEARANCE", "BABBITT", "DEBRIS", "DIRT", "H2O_EMUL", "H2O_FREE", "ODOR",
                       "PRECIPITATE", "SILT", "WHITE_METAL", "STATUS_IMAGE", "STATUS_SPAT",
                       "STATUS_VISUAL"},
                      1,
                      "STATUS_VISUAL",
                      0},
        StatementCase{"screen_test_action",
                      "exec lab.dbo.labtrack_testaction @empnum = 103, @labId = '500161', "
                      "@testgrp = 'SCREEN', @testAction = 'NO_SAMPLE'",
                      {"LAB_STATUS"},
                      1,
                      "LAB_STATUS",
                      "DONE"},
        StatementCase{"screen_update",
                      "exec lab.dbo.tgrp_Screen_upd @labid = 500162, @saveaction = 'UPDATE', "
                      "@testgroup = 'SCREEN', @white_metal = 'NONE' , @babbitt = 'NONE' , "
                      "@precipitate = 'NONE' , @silt = null, @debris = 'LIGHT' , @dirt = 'NONE' , "
                      "@appearance = 'NORML' , @odor = 'NORML' , @h2o_emul = 'NEG' , @h2o_free = "
                      "'NEG' , @completed = 'Y', @runno = 1, @status_visual = -1, @status_spat = "
                      "-1, @status_image = -1",
                      {"LAB_STATUS", "SAMPLE_PRIORITY"},
                      1,
                      "LAB_STATUS",
                      "DONE"},
        StatementCase{"bath_samples",
                      "exec labrack.dbo.get_batch_samples @batch_id = null, @lab_code = 'QTAMIS', "
                      "@instrument_id = 'PC002', @test_group = 'PrtCount'",
                      kBatchRow, 1, "EXTRA", "RD=PC RACK 01RID=1001"},
        StatementCase{"batch_save",
                      "exec labrack.dbo.set_batch_samples    @batch_id = null, @batch_name = 'KF "
                      "RUN 1', @sample_id = '01100774', @sample_type = 'SAMPLE', @weight = '1.02', "
                      "@instrument_id = 'KF01', @test_group = 'KF', @lab_code = 'QTAMIS'",
                      {"ERROR", "BATCH_ID", "BATCH_NAME", "MESSAGE"},
                      1,
                      "BATCH_NAME",
                      "KF RUN 1"},
        StatementCase{"batch_close",
                      "exec labrack.dbo.Set_Batch_Closed @batch_id = 1, @file_name = 'bath.csv', "
                      "@completedBy = 'VB:Set_Batch_Closed'",
                      kStatusRow, 1, "ERROR", 0},
        StatementCase{"batch_position_delete",
                      "exec labrack.dbo.set_Batch_Sample_del @batch_id = 1, @position = 3",
                      kStatusRow, 1, "ERROR", 0},
        StatementCase{"batch_racks",
                      "exec labrack.dbo.get_BatchRacks_Available @instrument_id = 'PC002', "
                      "@test_group = 'PrtCount'",
                      {"RACK_ID", "RACK_DESC"},
                      12,
                      "",
                      {}},
        StatementCase{"history",
                      "exec labrack.dbo.get_pc_history 'QTAMIS', '01100601'",
                      {"STATUS", "ISO", "ISO_2", "ISO_5", "ISO_15"},
                      1,
                      "ISO",
                      "15/13/10"},
        StatementCase{"bath_add",
                      "exec labrack.dbo.set_PC_Bath @sampleId = '01100645', @extra = 'RD=PC RACK "
                      "03RID=1003', @empNum = 101, @position = 1, @instrumentId = 'PC002', "
                      "@action = 'ADD', @test = 0",
                      kStatusRow, 1, "ERROR", 0},
        StatementCase{"bath_delete",
                      "exec labrack.dbo.set_PC_Bath @sampleId = '01100601', @extra = null, "
                      "@empNum = 101, @position = 3, @action = 'DELETE', @test = 0",
                      kStatusRow, 1, "ERROR", 0},
        StatementCase{"bath_oldest_rack",
                      "exec labrack.dbo.Get_PC_Bath_OldestRack @labcode = 'QTAMIS'",
                      {"RACK_DESC"},
                      1,
                      "RACK_DESC",
                      "PC RACK 01"}};
    return cases;
}
