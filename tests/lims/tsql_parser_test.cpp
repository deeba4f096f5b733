// Reading the T-SQL texts: literals with doubled quotes, named and positional arguments, and
// the translation of selects into SQLite SQL with every value bound.
#include "lims/LimsProcedures.h"
#include "lims/TsqlParser.h"

#include <gtest/gtest.h>

namespace {

tsql::ProcedureCall callOf(const QString& sql) {
    std::optional<tsql::ProcedureCall> call = tsql::parseCall(tsql::tokenize(sql));
    EXPECT_TRUE(call.has_value()) << sql.toStdString();
    return call.value_or(tsql::ProcedureCall{});
}

TEST(TsqlParser, CallsWithNamedAndPositionalValues) {
    const tsql::ProcedureCall named =
        callOf("exec lab.dbo.validate_password @source = 'Qvo', @UserPassword = 'it''s ''x''', "
               "@labcode = N'QTAMIS' -- trailing comment");
    EXPECT_EQ(named.procedure, "lab.dbo.validate_password");
    ASSERT_EQ(named.arguments.size(), 3);
    EXPECT_EQ(named.arguments[1].name, "@UserPassword");
    EXPECT_EQ(named.arguments[1].value.toString(), "it's 'x'");
    EXPECT_EQ(named.arguments[2].value.toString(), "QTAMIS");

    const tsql::ProcedureCall positional =
        callOf("labrack.dbo.get_rack_priority 'QTAMIS' , null, 0, -1, 2.5");
    EXPECT_EQ(positional.procedure, "labrack.dbo.get_rack_priority");
    ASSERT_EQ(positional.arguments.size(), 5);
    EXPECT_TRUE(positional.arguments[0].name.isEmpty());
    EXPECT_TRUE(positional.arguments[1].value.isNull());
    EXPECT_EQ(positional.arguments[3].value.toLongLong(), -1);
    EXPECT_DOUBLE_EQ(positional.arguments[4].value.toDouble(), 2.5);

    // A literal holding what looks like SQL stays one value.
    const tsql::ProcedureCall quoted = callOf("exec x @a = ''';drop table t;--'");
    ASSERT_EQ(quoted.arguments.size(), 1);
    EXPECT_EQ(quoted.arguments[0].value.toString(), "';drop table t;--");
    EXPECT_FALSE(tsql::parseCall(tsql::tokenize("select * from t")).has_value());
}

TEST(TsqlParser, MalformedTextsAreRefused) {
    const struct {
        const char* sql;
        qint32 number;
    } cases[] = {{"exec x @a = 'open", 105}, {"exec x @a = 1 @b = 2", 102},
                 {"exec x @a", 137},         {"exec x @a = (1)", 102},
                 {"exec x @a = 1,", 102},    {"exec x @a = 1 /* open", 113},
                 {"exec x @a = 12abc", 102}, {"exec x @a = ?", 102}};
    for (const auto& c : cases) {
        try {
            tsql::parseCall(tsql::tokenize(QString::fromUtf8(c.sql)));
            ADD_FAILURE() << "accepted: " << c.sql;
        } catch (const LimsError& e) {
            EXPECT_EQ(e.number, c.number) << c.sql;
        }
    }
}

TEST(TsqlParser, SelectsAreTranslatedWithEveryValueBound) {
    std::optional<tsql::Translation> t = tsql::translateQuery(
        tsql::tokenize("select * from sop.dbo.documents (nolock) where charindex('PrtCount;', "
                       "Test_Group) > 0"),
        limsprocs::resolveObject);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->sql, "SELECT * FROM [documents] WHERE charindex ( ?1 , [Test_Group] ) > ?2");
    EXPECT_EQ(t->params, (QVariantList{QStringLiteral("PrtCount;"), qlonglong(0)}));

    std::optional<tsql::Translation> f = tsql::translateQuery(
        tsql::tokenize("select * from labrack.dbo.TBL_TestGroup_Count('QTAMIS', null) where "
                       "isWeighed = 1 "),
        limsprocs::resolveObject);
    ASSERT_TRUE(f.has_value());
    EXPECT_TRUE(f->sql.endsWith("AS [TBL_TestGroup_Count] WHERE [isWeighed] = ?3"));
    EXPECT_EQ(f->params.size(), 3);
    EXPECT_TRUE(f->params[1].isNull());
}

TEST(TsqlParser, MaskingHidesPasswordsOnly) {
    EXPECT_EQ(tsql::maskSecrets("exec lab.dbo.validate_password @source = 'Qvo', @UserPassword = "
                                "'a''b', @labcode = 'QTAMIS'"),
              "exec lab.dbo.validate_password @source = 'Qvo', @UserPassword = '****', @labcode "
              "= 'QTAMIS'");
    EXPECT_EQ(tsql::maskSecrets("DSN=lims;UID=lab;PWD=rv55;QuotedID=No"),
              "DSN=lims;UID=lab;PWD=****;QuotedID=No");
    EXPECT_EQ(tsql::maskSecrets("exec x @UserPassword = 'unclosed"), "exec x @UserPassword = ****");
    EXPECT_EQ(tsql::maskSecrets("exec x @labnumber = '01100645'"),
              "exec x @labnumber = '01100645'");
}

} // namespace
