#pragma once

// The scripted LIMS of the search tests: a list of outstanding racks, and the rack a lab number
// is found on (none when empty).
#include "racks/RackSession.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

struct SearchLimsFixture : ::testing::Test {
    SearchLimsFixture() {
        t.models.station().Test_Group = "PrtCount";
        t.lims->fallback = [this](const QString& sql) {
            if (sql.startsWith("labrack.dbo.outstanding_racks")) {
                QVector<ResultSet::Row> rows;
                for (int i = 0; i < racks.size(); ++i)
                    rows.append({100 + i, racks.at(i)});
                return rowsOutcome({"RACK_ID", "RACK_DESC"}, rows);
            }
            if (sql.startsWith("exec labrack.dbo.Get_RackSample"))
                return sampleRack.isEmpty() ? rowsOutcome({"RACK_DESC"}, {})
                                            : rowsOutcome({"RACK_DESC"}, {{sampleRack}});
            return StatementOutcome{};
        };
    }
    TestContext t;
    RackWindowState state;
    QStringList racks{"PC-A", "PC-B", "PC-C"};
    QString sampleRack;
};
