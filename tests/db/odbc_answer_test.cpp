#include "db/OdbcAnswer.h"
#include "db/OdbcConnector.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <vector>

namespace {

using Next = odbcanswer::TextPieces::Next;

// Hands a value over as a driver does, bufferChars characters at a time with their terminator,
// and answers what the reader put together.
QString readInPieces(const QString& value, qsizetype bufferChars, bool knowsTotal) {
    odbcanswer::TextPieces pieces;
    std::vector<char16_t> buffer(std::size_t(bufferChars), 0);
    qsizetype at = 0;
    for (int call = 0; call < 1000; ++call) {
        const qsizetype left = value.size() - at;
        const qsizetype n = qMin(left, bufferChars - 1);
        std::copy_n(value.utf16() + at, n, buffer.begin());
        buffer[size_t(n)] = 0;
        const bool cut = n < left;
        at += n;
        const Next next =
            pieces.add(cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS,
                       (cut && !knowsTotal) ? SQL_NO_TOTAL : left * 2, buffer.data(), bufferChars);
        if (next != Next::Call)
            return next == Next::Done ? pieces.text() : QStringLiteral("<not done>");
    }
    return QStringLiteral("<endless>");
}

// The pieces of a text joined give the text back, whatever characters stand where a piece
// begins: a byte order mark there is a character of the value, not a mark.
TEST(OdbcAnswer, TextPiecesJoinToTheWholeValue) {
    struct Case {
        const char* name;
        QString value;
        qsizetype bufferChars;
    };
    const Case cases[] = {
        {"plain, one piece", QStringLiteral("Rack 12"), 2048},
        {"plain, many pieces", QStringLiteral("Ölprobe 2026 — Rack 12, Position 7"), 4},
        {"surrogate pair cut between pieces", QStringLiteral("ab\U0001D11Ecd"), 4},
        {"starts with a byte order mark", QStringLiteral("\uFEFFLWI-0042"), 2048},
        {"byte order mark where a piece begins", QStringLiteral("abc\uFEFFdef"), 4},
        {"swapped byte order mark where a piece begins", QStringLiteral("abc\uFFFEdef"), 4},
        {"embedded null character", QStringView(u"a\0b", 3).toString(), 2},
        {"empty", QString(), 16},
    };
    for (const Case& c : cases) {
        for (const bool knowsTotal : {true, false}) {
            EXPECT_EQ(readInPieces(c.value, c.bufferChars, knowsTotal), c.value)
                << c.name << (knowsTotal ? "" : ", no total");
        }
    }
}

TEST(OdbcAnswer, NullFailureAndNoData) {
    const char16_t buffer[4] = {u'x', 0, 0, 0};
    odbcanswer::TextPieces null;
    EXPECT_EQ(null.add(SQL_SUCCESS, SQL_NULL_DATA, buffer, 4), Next::Null);
    odbcanswer::TextPieces failed;
    EXPECT_EQ(failed.add(SQL_SUCCESS_WITH_INFO, SQL_NO_TOTAL, buffer, 2), Next::Call);
    EXPECT_EQ(failed.add(SQL_ERROR, 0, buffer, 2), Next::Failed);
    odbcanswer::TextPieces ended;
    EXPECT_EQ(ended.add(SQL_SUCCESS_WITH_INFO, 6, buffer, 2), Next::Call);
    EXPECT_EQ(ended.add(SQL_NO_DATA, 0, buffer, 2), Next::Done);
    EXPECT_EQ(ended.text(), "x");
}

// Information is number 0 and nothing else is; a time-out is always known as one.
TEST(OdbcAnswer, DiagnosticRecordsBecomeTheErrorList) {
    const qint32 generic = OdbcConnector::kGenericProviderError;
    struct Case {
        const char* state;
        qint32 native;
        qint32 number;
        bool linkBroken;
    };
    const Case cases[] = {
        {"01000", 5701, 0, false},
        {"01S02", 0, 0, false},
        {"HYT00", 0, kQueryTimeoutError, false},
        {"HYT00", 1205, kQueryTimeoutError, false},
        {"42000", 50001, 50001, false},
        {"42S02", 0, generic, false},
        {"08S01", 0, generic, true},
        {"08001", 17, 17, true},
    };
    for (const Case& c : cases) {
        const DbError e = odbcanswer::diagnosticError(QString::fromLatin1(c.state), c.native,
                                                      QStringLiteral("text"), generic);
        EXPECT_EQ(e.number, c.number) << c.state;
        EXPECT_EQ(e.description, "text") << c.state;
        EXPECT_EQ(odbcanswer::linkBroken(QString::fromLatin1(c.state)), c.linkBroken) << c.state;
    }
}

TEST(OdbcAnswer, DiagnosticTextIsCutToItsBufferAndKeepsEveryCharacter) {
    const char16_t message[] = u"\uFEFFLink failure";
    EXPECT_EQ(odbcanswer::diagnosticText(message, 13, 14), QStringLiteral("\uFEFFLink failure"));
    // The driver's length counts what did not fit.
    EXPECT_EQ(odbcanswer::diagnosticText(message, 500, 5), QStringLiteral("\uFEFFLin"));
}

} // namespace
