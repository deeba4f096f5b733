#include "db/Documents.h"
#include "session/WorkInstructions.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

namespace {

const QStringList kDocCols{"DOC_ID", "DOC_TYPE", "Test_Group"};

TEST(ShowDocuments, OpensFirstDocumentOfTheTestGroup) {
    TestContext t;
    t.ctx.config().set("documents.server", "http://docs.lab.local/");
    t.lims->pushRows(kDocCols, {{" LWI-PC-01 ", "pdf ", "PrtCount;"}, {"OTHER", "doc", "x"}});
    Show_Documents(t.ctx, " PrtCount ");
    EXPECT_EQ(
        t.lims->statements.first(),
        "select * from sop.dbo.documents (nolock) where charindex('PrtCount;', Test_Group) > 0");
    EXPECT_EQ(t.openedUrls,
              QStringList{"http://docs.lab.local/DocsOnLine//ISO9001-2000/LWI/LWI-PC-01.pdf"});
}

TEST(ShowDocuments, NothingListedOrNullTypeOpensNothing) {
    TestContext t;
    t.ctx.config().set("documents.server", "http://docs");
    t.lims->pushRows(kDocCols, {});
    Show_Documents(t.ctx, "KF");
    t.lims->pushRows(kDocCols, {{"LWI-1", QVariant(), "KF;"}});
    Show_Documents(t.ctx, "KF");
    EXPECT_TRUE(t.openedUrls.isEmpty());
    EXPECT_TRUE(t.dialogs->alerts.isEmpty());
}

TEST(ShowDocuments, DocumentIdThatIsNoPlainNameIsNotOpened) {
    TestContext t;
    t.ctx.config().set("documents.server", "http://docs");
    t.lims->pushRows(kDocCols, {{"../../etc/passwd", "pdf", "KF;"}});
    Show_Documents(t.ctx, "KF");
    EXPECT_TRUE(t.openedUrls.isEmpty());
    EXPECT_EQ(t.dialogs->alerts.size(), 1);
    EXPECT_EQ(documentAddress("http://d", "A1", "p df"), "");
}

TEST(ShowDocuments, TestGroupWithQuoteStaysInItsLiteral) {
    EXPECT_EQ(documentsStatement("a'b"),
              "select * from sop.dbo.documents (nolock) where charindex('a''b;', Test_Group) > 0");
}

} // namespace
