/*
 * Checks that each operation of PQM_FDM and Instrument does nothing. Saving leaves every field as
 * it was, remove and redo return false, history has no value, and the instrument reports false for
 * status and reset and stays off.
 */
#include "results/Instrument.h"
#include "results/PQM_FDM.h"

#include <gtest/gtest.h>

namespace {

TEST(PqRecord, OperationsChangeNothingAndGiveNoHistory) {
    PQM_FDM pq;
    pq.Result = 12.5;
    pq.Status = "READY";
    pq.saveOk = true;
    pq.Run_No = 2;
    pq.Lab_Id = "9001";
    pq.Save_Results("01100663", 57, "13.0");
    EXPECT_EQ(pq.Result.toDouble(), 12.5);
    EXPECT_EQ(pq.Status, "READY");
    EXPECT_TRUE(pq.saveOk);
    EXPECT_EQ(pq.Run_No, 2);
    EXPECT_EQ(pq.Lab_Id, "9001");
    EXPECT_FALSE(pq.Remove_Sample("01100663", "TOO_DARK"));
    EXPECT_FALSE(pq.Redo_Sample("01100663", "Ana Silva"));
    EXPECT_FALSE(pq.Get_PQM_History("01100663").has_value());

    Instrument instrument;
    EXPECT_FALSE(instrument.Set_DeviceStatus());
    EXPECT_FALSE(instrument.Reset());
    EXPECT_FALSE(instrument.is_On);
}

} // namespace
