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
                                "'a''b', @labcode = 'QTAMIS'",
                                limsprocs::secretArguments()),
              "exec lab.dbo.validate_password @source = 'Qvo', @UserPassword = '****', @labcode "
              "= 'QTAMIS'");
    EXPECT_EQ(
        tsql::maskSecrets("DSN=lims;UID=lab;PWD=rv55;QuotedID=No", limsprocs::secretArguments()),
        "DSN=lims;UID=lab;PWD=****;QuotedID=No");
    EXPECT_EQ(tsql::maskSecrets("exec x @UserPassword = 'unclosed", limsprocs::secretArguments()),
              "exec x @UserPassword = ****");
    // A procedure the LIMS has keeps its other values; one it lacks (refused anyway) hides all.
    EXPECT_EQ(tsql::maskSecrets("exec labrack.dbo.get_pc_history 'QTAMIS', '01100645'",
                                limsprocs::secretArguments()),
              "exec labrack.dbo.get_pc_history 'QTAMIS', '01100645'");
    EXPECT_EQ(tsql::maskSecrets("exec x @labnumber = '01100645'", limsprocs::secretArguments()),
              "exec x @labnumber = '****'");
}

} // namespace

namespace {

TEST(TsqlParser, MaskingHidesThePasswordArgumentInEveryFormTheCallAccepts) {
    const auto& secrets = limsprocs::secretArguments();
    const struct {
        const char* sql;
        const char* masked;
    } cases[] = {
        // Positional: the second argument of the procedure is the password.
        {"exec lab.dbo.validate_password 'Qvo','demo1','QTAMIS'",
         "exec lab.dbo.validate_password 'Qvo','****','QTAMIS'"},
        {"lab.dbo.validate_password 'Qvo', 'demo1'", "lab.dbo.validate_password 'Qvo', '****'"},
        {"EXECUTE dbo.VALIDATE_PASSWORD N'Qvo', N'demo1', 'QTAMIS'",
         "EXECUTE dbo.VALIDATE_PASSWORD N'Qvo', '****', 'QTAMIS'"},
        {"exec [lab].[dbo].[validate_password] 'Qvo', 12345",
         "exec [lab].[dbo].[validate_password] "
         "'Qvo', ****"},
        // Named, unquoted, a number, any spacing or letter case.
        {"exec lab.dbo.validate_password @source='Qvo',@UserPassword=12345,@labcode='QTAMIS'",
         "exec lab.dbo.validate_password @source='Qvo',@UserPassword=****,@labcode='QTAMIS'"},
        {"exec lab.dbo.validate_password @userpassword = -42", "exec lab.dbo.validate_password "
                                                               "@userpassword = ****"},
        {"exec validate_password @USERPASSWORD\t=\n  hunter2 , @labcode = QTAMIS",
         "exec validate_password @USERPASSWORD\t=\n  **** , @labcode = QTAMIS"},
        {"exec lab.dbo.validate_password @labcode = 'QTAMIS', @UserPassword = N'Zoë''s'",
         "exec lab.dbo.validate_password @labcode = 'QTAMIS', @UserPassword = '****'"},
        // Other procedures' arguments stay as they are.
        {"exec labrack.dbo.get_pc_history 'QTAMIS', '01100645'",
         "exec labrack.dbo.get_pc_history 'QTAMIS', '01100645'"},
        // A text that is not a call hides everything after the procedure's name.
        {"exec lab.dbo.validate_password 'Qvo', demo1 demo2",
         "exec lab.dbo.validate_password ****"},
        {"exec lab.dbo.validate_password 'Qvo', 'demo1", "exec lab.dbo.validate_password ****"},
        {"exec lab.dbo.validate_password 'Qvo', 12ab", "exec lab.dbo.validate_password ****"},
        // A fragment that reads as no call at all (found by fuzzing: the tail of a call): every
        // word stays, the literals from the secret's name on are hidden.
        {", @UserPassword = 'demo1', @labcode = 'QTAMIS'",
         ", @UserPassword = '****', @labcode = '****'"},
        {"select @UserPassword = 'demo1'", "select @UserPassword = '****'"},
        {"select @UserPassword = demo1, 2", "select @UserPassword = ****, 2"},
        // A query naming a secret keeps its words, its condition above all (found by hand: the
        // text was cut after the name, hiding what the statement changed).
        {"update lab.dbo.lab_tracking set comments = '@UserPassword' where a = 'x' or 1 = 1",
         "update lab.dbo.lab_tracking set comments = '****' where a = '****' or 1 = 1"},
        {"/* validate_password */ update lab.dbo.lab_tracking set status = 'DELETED' where "
         "tracking_id <= 3",
         "/* validate_password */ update lab.dbo.lab_tracking set status = '****' where "
         "tracking_id <= 3"},
        {"update t set status = 'DONE' where x = 'a' -- @UserPassword",
         "update t set status = 'DONE' where x = 'a' -- @UserPassword"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tsql::maskSecrets(QString::fromUtf8(c.sql), secrets).toStdString(), c.masked)
            << c.sql;
}

TEST(TsqlParser, MaskingUnderstandsBracedPasswordsInStatementText) {
    const auto& secrets = limsprocs::secretArguments();
    const struct {
        const char* sql;
        const char* masked;
    } cases[] = {
        {"select * from sop.dbo.documents where DOC_ID = 'DSN=x;PWD={se}}cret;pa}}};UID=me'",
         "select * from sop.dbo.documents where DOC_ID = 'DSN=x;PWD=****;UID=me'"},
        // A brace that never closes hides the rest of the text.
        {"select * from sop.dbo.documents where DOC_ID = 'DSN=x;PWD={se}}cret;pa}}'",
         "select * from sop.dbo.documents where DOC_ID = 'DSN=x;PWD=****"},
        {"select 1 where 'Password = {a b}c' = 'x'", "select 1 where 'Password = ****' = 'x'"},
        {"select 1 where 'pwd=a b' = 'x'", "select 1 where 'pwd=****' = 'x'"},
        {"select 1 where 'xPWD=a' = 'x'", "select 1 where 'xPWD=a' = 'x'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tsql::maskSecrets(QString::fromUtf8(c.sql), secrets).toStdString(), c.masked)
            << c.sql;
}

} // namespace

// A message is masked where it holds a hidden value, each place once: values found inside the
// masks already written (a value of stars, found by fuzzing) do not grow it.
TEST(TsqlParser, MaskedMessageHidesEachPlaceOnce) {
    tsql::MaskedText statement;
    statement.hidden = {"*", "**", "'s3cr''t'", "t0p"};
    EXPECT_EQ(tsql::maskMessage("Error[50000] Login failed for s3cr't at t0p", statement),
              "Error[50000] Login failed for **** at ****");
    const QString stars(200, '*');
    const QString masked = tsql::maskMessage("x " + stars + " y", statement);
    EXPECT_EQ(masked, "x **** y");
    // Overlapping values are one masked place.
    statement.hidden = {"abc", "bcd"};
    EXPECT_EQ(tsql::maskMessage("1abcde2", statement), "1****e2");
}
