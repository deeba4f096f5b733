/*
 * Each test sets racks, filterFinds, heldElsewhere, noPriorities or sampleRack before acting, and
 * answer builds the LIMS reply from them at the moment the statement arrives, picking the reply by
 * how the statement begins. acquisitions then reads back which actions were sent.
 */
#pragma once

// A small laboratory behind the scripted LIMS for the rack tests: racks, their samples and
// priorities, and what the acquisitions sent.
#include "employee/Employee.h"
#include "support/TestContext.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// Fifteen columns. The single row answer gives for outstanding_rackTests must list its values in
// this same order.
inline const QStringList kRackCols{
    "RACK_ID",        "CURRENT_RACK_STATUS", "CURR_USER",     "CURR_STATION",
    "POSITION",       "RECEIVED_DATETIME",   "STATUS",        "PRIORITY",
    "RUN_NO",         "WORK_ORDER_NO",       "LAB_ID",        "LAB_CODE",
    "COMPONENT_CODE", "DOPICTURE",           "DESIRED_WEIGHT"};

struct RackLimsFixture : ::testing::Test {
    // Employee 57 at PARTICLE COUNT matches the holder named in the accepted acquisition reply, so
    // an accepted GET leaves the rack held here.
    RackLimsFixture() {
        t.ctx.setSettingsFolder(dir.path() + "/");
        t.models.employee().Emp_Num = 57;
        t.models.employee().Station = "PARTICLE COUNT";
        t.models.station().Test_Group = "PrtCount";
        t.lims->fallback = [this](const QString& sql) {
            return answer(sql);
        };
    }

    StatementOutcome answer(const QString& sql) {
        // Each rack's id is 101 plus its index, e.g. PC-RACK-02 gets 102. With filterFinds false,
        // only a statement carrying a priority filter gets no rows; an unfiltered listing still
        // returns every rack.
        if (sql.startsWith("labrack.dbo.outstanding_racks")) {
            QVector<ResultSet::Row> rows;
            for (int i = 0; i < racks.size(); ++i)
                if (filterFinds || !sql.contains("@priority = '"))
                    rows.append({101 + i, racks.at(i)});
            return rowsOutcome({"RACK_ID", "RACK_DESC"}, rows);
        }
        if (sql.startsWith("exec labrack.dbo.outstanding_rackTests")) {
            // The rack description is read from between the first pair of single quotes. For
            // PC-RACK-03-LONGNAME the index is 2, so RACK_ID is 103 and WORK_ORDER_NO is
            // "01100662".
            const int index = racks.indexOf(sql.section("'", 1, 1));
            return rowsOutcome(kRackCols, {{101 + index, "OPEN", QVariant(), QVariant(), 1,
                                            QDateTime(QDate(2026, 12, 1), QTime(8, 0)), "READY",
                                            "NORMAL", 1, "0110066" + QString::number(index), "5",
                                            "QTAMIS", "GEAR", 0, QVariant()}});
        }
        if (sql.startsWith("exec labrack.dbo.rack_acquisition_upd")) {
            // heldElsewhere refuses only GET. A PUT is still answered as acquired.
            if (heldElsewhere && sql.contains("'GET'"))
                return rowsOutcome({"ERROR", "CURR_USER", "CURR_STATION", "MESSAGE"},
                                   {{1, 12, "SCREENING", "Rack is in use by Rosa at SCREENING"}});
            return rowsOutcome({"ERROR", "CURR_USER", "CURR_STATION", "MESSAGE"},
                               {{0, 57, "PARTICLE COUNT", "Rack acquired"}});
        }
        if (sql.startsWith("exec labrack.dbo.Get_RackSample"))
            return rowsOutcome({"RACK_DESC"}, {{sampleRack}});
        // noPriorities still answers with a PRIORITY column, just with no rows.
        if (sql.startsWith("labrack.dbo.get_rack_priority"))
            return noPriorities ? rowsOutcome({"PRIORITY"}, {})
                                : rowsOutcome({"PRIORITY"}, {{"RUSH"}, {"URGENT"}});
        // Any other statement gets an empty outcome.
        return StatementOutcome{};
    }
    QStringList acquisitions() const {
        QStringList found;
        for (const QString& sql : t.lims->statements)
            if (sql.startsWith("exec labrack.dbo.rack_acquisition_upd"))
                found.append(sql.section("@action = ", 1));
        return found;
    }

    TestContext t;
    QTemporaryDir dir;
    QStringList racks{"PC-RACK-01", "PC-RACK-02", "PC-RACK-03-LONGNAME"};
    bool filterFinds = true;
    bool heldElsewhere = false;
    bool noPriorities = false;
    // By default the rack found for a sample is one of the listed racks.
    QString sampleRack = "PC-RACK-03-LONGNAME";
};
