// Which statements a connector may send again after a broken link: the reads only, and anything
// it cannot tell apart is a write.
#include "db/ReadOnlyStatements.h"
#include "results/PrtCount.h"

#include <gtest/gtest.h>

namespace {

TEST(ReadOnlyStatements, OnlyPlainReadsAreReads) {
    const struct {
        const char* sql;
        bool read;
    } cases[] = {
        // The bench's reads.
        {"exec labrack.dbo.get_pc_history 'QTAMIS', '01100663'", true},
        {"exec labrack.dbo.Get_PC_Bath_OldestRack @labcode = 'QTAMIS'", true},
        {"EXEC LABRACK.DBO.GET_RACKSAMPLE  @lab_number = '1', @status = null", true},
        {"labrack.dbo.outstanding_racks  @lab_code = 'QTAMIS' , @priority = null", true},
        {"select * from labrack.dbo.TBL_TestGroup_Count('QTAMIS', 'PrtCount') ", true},
        {"select * from sop.dbo.documents (nolock) where charindex('PrtCount;', Test_Group) > 0",
         true},
        {"  select 1 as ALIVE", true},
        // A changing word inside a quoted value changes nothing.
        {"select * from staff where NOTE = 'delete; insert into x -- ''exec'''", true},
        {"exec labrack.dbo.get_pc_history 'QTAMIS', 'x''; delete from t'", true},
        // The bench's writes, and procedures not on the short list.
        {"exec Lab.dbo.import_PC002 @labnumber = '01100663', @test = 'N' ", false},
        {"exec labrack.dbo.set_batch_samples    @batch_id = null, @instrument_id = 'PC002'", false},
        {"exec labrack.dbo.set_PC_Bath @sampleId = '1', @action = 'ADD', @test = 0", false},
        {"exec lab.dbo.validate_password @source = 'Qvo', @UserPassword = 'x'", false},
        {"exec labrack.dbo.some_new_procedure", false},
        {"update staff set NOTE = NOTE", false},
        // A read that hides a write, or that cannot be told apart.
        {"select * into #copy from staff", false},
        {"select 1; delete from staff", false},
        {"exec labrack.dbo.get_pc_history 'QTAMIS', '1' exec lab.dbo.import_PC002", false},
        {"select 1 -- \n delete from staff", false},
        {"select 1 /* */ delete from staff", false},
        {"select 1 delete from staff", false},
        {"select * from [staff]", false},
        {"exec @r = labrack.dbo.get_pc_history 'QTAMIS', '1'", false},
        {"select * from staff where NOTE = 'open", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isReadOnlyStatement(QString::fromUtf8(c.sql)), c.read) << c.sql;
}

// The statements the bench builds: a save, a repeat and a removal are never reads; its history
// and test read-backs are.
TEST(ReadOnlyStatements, TheBenchsOwnStatements) {
    EXPECT_FALSE(
        isReadOnlyStatement(PrtCount::saveStatement("01100663", 57, 1, 1, 2, 3, 4, 5, 6, 0)));
    EXPECT_FALSE(isReadOnlyStatement(PrtCount::redoStatement("01100663", "Ana Silva")));
    EXPECT_FALSE(isReadOnlyStatement(PrtCount::removeStatement("01100663", 57, "TOO_DARK")));
    EXPECT_TRUE(isReadOnlyStatement(PrtCount::historyStatement("01100663")));
    EXPECT_TRUE(isReadOnlyStatement(PrtCount::currentTestStatement("01100663")));
}

} // namespace
