// The server's answer encoding read back through FreeTDS's ODBC driver: every column type the
// LIMS's answers carry, with nulls in each, long texts and the error and info tokens.
#include "db/OdbcConnector.h"
#include "db/OdbcTestSetup.h"
#include "lims/InProcessLimsServer.h"

#include <QDateTime>
#include <QMap>
#include <gtest/gtest.h>

namespace {

class TdsTypes : public ::testing::Test {
protected:
    void SetUp() override {
        if (OdbcTestSetup::freeTdsDriverPath().isEmpty())
            GTEST_SKIP() << "FreeTDS's ODBC driver (Debian package tdsodbc) is not installed";
        ASSERT_TRUE(OdbcTestSetup::instance().ready());
    }
    StatementOutcome through(const StatementOutcome& answer) {
        InProcessLimsServer server(answer);
        EXPECT_TRUE(server.running());
        OdbcConnector odbc;
        return odbc.execute(server.request(), QStringLiteral("select anything"));
    }
};

TEST_F(TdsTypes, EveryColumnTypeWithNullsArrivesAsSent) {
    const QString longText = QString(9000, QLatin1Char('x')) + QString::fromUtf8("ß✓");
    const QDateTime when(QDate(2026, 3, 2), QTime(9, 30, 15));
    const QDateTime old(QDate(1999, 12, 31), QTime(23, 59, 59));
    const QStringList columns{"INT_COL",  "BIG_COL",  "FLOAT_COL", "DATE_COL",
                              "TEXT_COL", "LONG_COL", "NULL_COL",  "MIXED_COL"};
    const QVector<ResultSet::Row> rows{
        {qlonglong(1), qlonglong(5000000000LL), 1.5, when, QString::fromUtf8("Zoë ✓"), longText,
         QVariant(), qlonglong(5)},
        {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
         QString("text")},
        {qlonglong(-5), qlonglong(1), -0.25, old, QString(""), QString("short"), QVariant(),
         QVariant()},
    };
    const StatementOutcome wire = through(StatementOutcome{ResultSet(columns, rows), {}});
    ASSERT_TRUE(wire.errors.isEmpty()) << wire.errors.first().description.toStdString();
    EXPECT_EQ(wire.rows.columns(), columns);
    ASSERT_EQ(wire.rows.rowCount(), 3);

    ResultSet rs = wire.rows;
    EXPECT_EQ(rs.value("INT_COL"), QVariant(qlonglong(1)));
    EXPECT_EQ(rs.value("BIG_COL"), QVariant(qlonglong(5000000000LL)));
    EXPECT_EQ(rs.value("FLOAT_COL"), QVariant(1.5));
    EXPECT_EQ(rs.value("DATE_COL").toDateTime(), when);
    EXPECT_EQ(rs.value("TEXT_COL").toString(), QString::fromUtf8("Zoë ✓"));
    EXPECT_EQ(rs.value("LONG_COL").toString(), longText);
    EXPECT_TRUE(rs.isNull("NULL_COL"));
    EXPECT_EQ(rs.value("MIXED_COL").toString(), "5");
    rs.moveNext();
    for (const QString& column : columns.mid(0, 7))
        EXPECT_TRUE(rs.isNull(column)) << column.toStdString();
    EXPECT_EQ(rs.value("MIXED_COL").toString(), "text");
    rs.moveNext();
    EXPECT_EQ(rs.value("INT_COL").toLongLong(), -5);
    EXPECT_EQ(rs.value("FLOAT_COL").toDouble(), -0.25);
    EXPECT_EQ(rs.value("DATE_COL").toDateTime(), old);
    EXPECT_FALSE(rs.isNull("TEXT_COL"));
    EXPECT_EQ(rs.value("TEXT_COL").toString(), "");
    EXPECT_TRUE(rs.isNull("MIXED_COL"));
}

TEST_F(TdsTypes, ColumnsWithoutRowsAndAnswersWithoutColumns) {
    const StatementOutcome empty =
        through(StatementOutcome{ResultSet({"RACK_ID", "RACK_DESC"}, {}), {}});
    EXPECT_TRUE(empty.errors.isEmpty());
    EXPECT_EQ(empty.rows.columns(), (QStringList{"RACK_ID", "RACK_DESC"}));
    EXPECT_EQ(empty.rows.rowCount(), 0);

    const StatementOutcome none = through(StatementOutcome{});
    EXPECT_TRUE(none.errors.isEmpty());
    EXPECT_FALSE(none.rows.hasColumns());
}

// An error list keeps its numbers and texts; an informational entry arrives as number 0. The
// driver ranks the records as ODBC asks (errors before information, the more severe first), so
// the order is the driver's.
TEST_F(TdsTypes, ErrorsAndInformationKeepTheirNumbersAndTexts) {
    const StatementOutcome wire = through(
        StatementOutcome{ResultSet(),
                         {DbError{0, "A note first."}, DbError{102, "Incorrect syntax near 'x'."},
                          DbError{2812, "Could not find stored procedure 'y'."}}});
    QMap<qint32, QString> byNumber;
    for (const DbError& e : wire.errors)
        byNumber.insert(e.number, e.description);
    EXPECT_EQ(byNumber.keys(), (QList<qint32>{0, 102, 2812}));
    EXPECT_TRUE(byNumber[0].endsWith("A note first."));
    EXPECT_TRUE(byNumber[102].endsWith("Incorrect syntax near 'x'."));
    EXPECT_TRUE(byNumber[2812].endsWith("Could not find stored procedure 'y'."));
    EXPECT_EQ(wire.errors.last().number, 0);
    EXPECT_FALSE(wire.rows.hasColumns());
}

// Older drivers speak older versions of the protocol, whose fields are shorter in places (and
// before 7.1 have no collations): each is answered in its own layout.
TEST_F(TdsTypes, EveryProtocolVersionFromSevenNought) {
    const QDateTime when(QDate(2026, 3, 2), QTime(9, 30, 15));
    const StatementOutcome rows{
        ResultSet({"ID", "WHEN", "TEXT"}, {{qlonglong(7), when, QVariant()},
                                           {QVariant(), QVariant(), QString::fromUtf8("Zoë ✓")}}),
        {}};
    const StatementOutcome error{ResultSet(), {DbError{208, "Invalid object name 'x'."}}};
    for (const QString version : {"7.0", "7.1", "7.2", "7.3", "7.4"}) {
        SCOPED_TRACE(version.toStdString());
        InProcessLimsServer rowServer(rows);
        OdbcConnector odbc;
        const StatementOutcome a = odbc.execute(rowServer.request(version), "select rows");
        EXPECT_TRUE(a.errors.isEmpty());
        ASSERT_EQ(a.rows.rowCount(), 2);
        EXPECT_EQ(a.rows.value("ID").toLongLong(), 7);
        EXPECT_EQ(a.rows.value("WHEN").toDateTime(), when);
        EXPECT_TRUE(a.rows.isNull("TEXT"));
        ResultSet second = a.rows;
        second.moveNext();
        EXPECT_EQ(second.value("TEXT").toString(), QString::fromUtf8("Zoë ✓"));
        InProcessLimsServer errorServer(error);
        const StatementOutcome b = odbc.execute(errorServer.request(version), "select error");
        ASSERT_EQ(b.errors.size(), 1);
        EXPECT_EQ(b.errors.first().number, 208);
    }
}

} // namespace
