/*
 * Tests the settings-file loader, the case-blind SettingsCollection and InstallConfig.
 * InstallConfig reads the installation file, finds it, takes the LIMS password from its own file
 * and masks passwords in connection strings. Loader cases write a file into a temporary folder and
 * compare the records in order. InstallConfig cases change the working folder and environment
 * through ConfigPlace, which restores both on scope exit. A scan of the shipped docs, scripts and
 * packaging files checks that each password shown in a connection string is a placeholder.
 */
#include "db/ConnectionString.h"
#include "settings/InstallConfig.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One parameterised loader case: a name for the test, the raw file bytes and the records expected.
struct LoadCase {
    const char* name;
    QByteArray file;
    // Expected records in order: key, value, description.
    std::vector<std::array<QString, 3>> records;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsLoaderTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(SettingsLoaderTest, LoadsRecordsAsWritten) {
    const LoadCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("settings.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.file);
    file.close();

    SettingsCollection settings;
    // A STALE record goes in first: the count check below proves loading replaces what the
    // collection held rather than adding to it.
    settings.add("STALE", Settings{});
    // The folder is passed with a trailing slash; the loader finds settings.txt in it.
    ASSERT_TRUE(Load_Settings_File(dir.path() + "/", settings));
    ASSERT_EQ(settings.count(), int(c.records.size()));
    for (int i = 0; i < settings.count(); ++i) {
        EXPECT_EQ(settings.at(i).Setting, c.records[i][0]) << "record " << i;
        EXPECT_EQ(settings.at(i).Value.toString(), c.records[i][1]) << "record " << i;
        EXPECT_EQ(settings.at(i).Description, c.records[i][2]) << "record " << i;
        // Every record loaded from a file is typed NORMAL.
        EXPECT_EQ(settings.at(i).Type_, "NORMAL");
    }
}

// Each line must hold exactly three ;-separated fields, kept as written with their blanks; lines
// of two or four fields, or without any ;, are skipped. A repeated key, matched without case,
// keeps the first record's place but takes the later key spelling, value and description. An empty
// first line stops loading, while later blank lines are skipped. CR LF, a missing final line end
// and the ByteOrderMark case's leading bytes do not alter the fields.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsLoaderTest,
    ::testing::Values(
        LoadCase{"ThreeFields", "COMM_PORT;2;Counter port\n", {{"COMM_PORT", "2", "Counter port"}}},
        LoadCase{"BlanksKept", "COMM_PORT; 2 ; desc \n", {{"COMM_PORT", " 2 ", " desc "}}},
        LoadCase{"TwoAndFourFieldsSkipped",
                 "A;1\nB;2;d;x\nC;3;ok\nno semicolon here\n",
                 {{"C", "3", "ok"}}},
        LoadCase{"RepeatedKeyKeepsFirstPlaceLastValues",
                 "A;1;first\nB;2;b\na;9;last\n",
                 {{"a", "9", "last"}, {"B", "2", "b"}}},
        LoadCase{"EmptyFirstLineLoadsNothing", "\nA;1;d\nB;2;d\n", {}},
        LoadCase{"EmptyFile", "", {}},
        LoadCase{"CrLfLineEnds", "A;1;d1\r\nB;2;d2\r\n", {{"A", "1", "d1"}, {"B", "2", "d2"}}},
        LoadCase{"ByteOrderMark",
                 "\xEF\xBB\xBF"
                 "A;1;d\n",
                 {{"A", "1", "d"}}},
        LoadCase{
            "BlankLinesLaterAreSkipped", "A;1;d\n\n\nB;2;d\n", {{"A", "1", "d"}, {"B", "2", "d"}}},
        LoadCase{"NoFinalLineEnd", "A;1;d", {{"A", "1", "d"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsLoader, MissingFileGivesEmptyCollectionSilently) {
    QTemporaryDir dir;
    SettingsCollection settings;
    settings.add("OLD", Settings{});
    // A missing file returns false and leaves the collection empty, with no alert.
    EXPECT_FALSE(Load_Settings_File(dir.path() + "/", settings));
    EXPECT_TRUE(settings.isEmpty());
}

TEST(SettingsCollection, LookupIgnoresCase) {
    SettingsCollection settings;
    Settings record;
    record.Setting = "COMM_PORT";
    record.Value = "2";
    settings.add("COMM_PORT", record);
    // find and value match keys regardless of case; value is empty, not an error, for an absent
    // key.
    ASSERT_NE(settings.find("comm_port"), nullptr);
    EXPECT_EQ(settings.value("Comm_Port").value_or("missing"), "2");
    EXPECT_FALSE(settings.value("INSTRUMENT_ID").has_value());
}

TEST(InstallConfig, ReadsKeysAndMasksPasswords) {
    // Comment and blank lines are skipped, and the value is everything after the first = with
    // blanks around it dropped, so a ; inside the password stays. Masking replaces only the
    // password value, braced or not, and keeps the other attributes in place.
    const InstallConfig config = InstallConfig::fromText(
        "# comment\nlims.connection = DSN=LAB;UID=bench;PWD=se;cret\n\nimages.share=/srv/img\n");
    EXPECT_EQ(config.limsConnection(), "DSN=LAB;UID=bench;PWD=se;cret");
    EXPECT_EQ(config.value("images.share"), "/srv/img");
    EXPECT_EQ(InstallConfig::maskedConnectionString("DSN=LAB;UID=bench;PWD=secret;QuotedID=No"),
              "DSN=LAB;UID=bench;PWD=****;QuotedID=No");
    EXPECT_EQ(InstallConfig::maskedConnectionString("Driver=x;Password={a;b};X=1"),
              "Driver=x;Password=****;X=1");
}

TEST(InstallConfig, TheRepositoryHoldsNoCredential) {
    // The example configures no LIMS: its connection line is a commented-out form.
    const QString source = QStringLiteral(ORVANE_SOURCE_DIR);
    const InstallConfig example = InstallConfig::fromFile(source + "/assets/orvane.conf.example");
    // A commented-out lims.connection line does not count as containing the key.
    EXPECT_TRUE(example.contains("lims.embedded_database"));
    EXPECT_FALSE(example.contains("lims.connection"));

    // Wherever a connection string is shown, its password is a placeholder (maybe in braces).
    static const QRegularExpression placeholder(
        QStringLiteral("^\\{?(<[^<>]+>|\\.\\.\\.|\\*+|\\$\\w+)\\}?$"));
    // Scanned: the README, the example, every .md under docs, every .sh under scripts and every
    // file under packaging.
    QStringList files{source + "/README.md", source + "/assets/orvane.conf.example"};
    for (const QFileInfo& doc : QDir(source + "/docs").entryInfoList({"*.md"}))
        files.append(doc.filePath());
    for (const QFileInfo& script : QDir(source + "/scripts").entryInfoList({"*.sh"}))
        files.append(script.filePath());
    for (const QFileInfo& packaged : QDir(source + "/packaging").entryInfoList(QDir::Files))
        files.append(packaged.filePath());
    // Counts every password attribute met; requiring at least two keeps the scan from passing by
    // finding none.
    int shown = 0;
    for (const QString& path : files) {
        QFile file(path);
        // Text mode turns CR LF into \n before the split; a listed file that cannot be opened
        // fails the test.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << path.toStdString();
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        for (const QString& line : lines) {
            for (const connstr::Attribute& a : connstr::attributes(line)) {
                // Only what follows the key's last blank, backtick or # is kept, so `PWD`, # PWD
                // or prose before the key still yields PWD.
                const QString key = a.key.section(QRegularExpression("[\\s`#]"), -1);
                if (!connstr::isPasswordKey(key))
                    continue;
                ++shown;
                // The value ends at its first blank or backtick, then must be a placeholder,
                // optionally in braces: text in angle brackets, three dots, one or more *, or $
                // and a word, e.g. PWD=<password> or PWD={...}.
                const QString value = a.value.section(QRegularExpression("[\\s`]"), 0, 0);
                EXPECT_TRUE(placeholder.match(value).hasMatch())
                    << path.toStdString() << ": " << line.toStdString();
            }
        }
    }
    EXPECT_GE(shown, 2); // the guides show the form
}

TEST(InstallConfig, MaskingUnderstandsOdbcBraceQuoting) {
    const struct {
        const char* connection;
        const char* masked;
    } cases[] = {
        // "}}" stands for one brace inside a braced value; this one never closes.
        {"PWD={se}}cret;pa}}", "PWD=****"},
        {"DSN=LAB;PWD={se}}cret;pa}}};UID=bench", "DSN=LAB;PWD=****;UID=bench"},
        {"DSN=LAB;PWD={a}}};b};UID=bench", "DSN=LAB;PWD=****;b};UID=bench"},
        {"pwd = {x=y;z} ; UID=bench", "pwd = ****; UID=bench"},
        {"DSN=LAB; Password=plain text;QuotedID=No", "DSN=LAB; Password=****;QuotedID=No"},
        // A password piece inside another value is read one way here and maybe another way by
        // a driver: nothing of such a text is shown (below).
        {"Driver={ODBC Driver; PWD=no};PWD=yes", "..."},
        {"UID=a;PWD=;X=1", "UID=a;PWD=****;X=1"},
        {"DSN=LAB;UID=bench", "DSN=LAB;UID=bench"},
        {"PWD={x}tail;UID=b", "PWD=****;UID=b"},
    };
    // Inside braces }} is one literal brace and a single } closes. Any text after the close up to
    // the next ; is masked too, as in {x}tail. A blank between the value and the ; goes with it,
    // as in pwd = {x=y;z} ; giving pwd = ****;. The key can be any case or spelled Password. An
    // empty password is still masked, and a string without one is unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(InstallConfig::maskedConnectionString(c.connection).toStdString(), c.masked)
            << c.connection;
}

} // namespace

namespace {

// The example shipped with the bench must load whole: a stray ";" in a description would drop
// its line without a word.
TEST(SettingsLoader, ShippedExampleLoadsEveryKey) {
    // The shipped folder must load exactly these twenty keys; equal counts rule out extra or
    // duplicated records.
    SettingsCollection settings;
    ASSERT_TRUE(Load_Settings_File(QStringLiteral(ORVANE_SOURCE_DIR "/assets/"), settings));
    const char* keys[] = {"COMM_PORT",
                          "INSTRUMENT_ID",
                          "SAMPLE_SHAKE_TIME",
                          "SAMPLE_BATH_TIME",
                          "MAX_RACKS_IN_BATH",
                          "SAMPLES_BETWEEN_CHECKS",
                          "ISO2_FLUSH",
                          "ISO5_FLUSH",
                          "ISO15_FLUSH",
                          "ISO2_CHECK",
                          "ISO5_CHECK",
                          "ISO15_CHECK",
                          "ISO2_SAMPLE",
                          "ISO5_SAMPLE",
                          "ISO15_SAMPLE",
                          "FLUSH_VALIDATION_METHOD",
                          "CHECK_VALIDATION_METHOD",
                          "SAMPLE_VALIDATION_METHOD",
                          "INIT_ISO_HIST_DECREASE",
                          "ISO_HIST_DECREASE_MAX"};
    for (const char* key : keys)
        EXPECT_NE(settings.find(key), nullptr) << key;
    EXPECT_EQ(settings.count(), int(std::size(keys)));
}

} // namespace

namespace {

// Sets the working folder and ORVANE_CONFIG for one test and puts both back afterwards.
class ConfigPlace {
public:
    // Saves the current folder and whether ORVANE_CONFIG was set before changing them. A null
    // environment unsets the variable, while an empty but non-null one sets it to empty.
    ConfigPlace(const QString& folder, const QByteArray& environment)
        : m_folder(QDir::currentPath()),
          m_hadEnvironment(qEnvironmentVariableIsSet("ORVANE_CONFIG")),
          m_environment(qgetenv("ORVANE_CONFIG")) {
        QDir::setCurrent(folder);
        if (environment.isNull())
            qunsetenv("ORVANE_CONFIG");
        else
            qputenv("ORVANE_CONFIG", environment);
    }
    // Restores both in the destructor; a variable unset before is unset again rather than left
    // empty.
    ~ConfigPlace() {
        QDir::setCurrent(m_folder);
        if (m_hadEnvironment)
            qputenv("ORVANE_CONFIG", m_environment);
        else
            qunsetenv("ORVANE_CONFIG");
    }

private:
    QString m_folder;
    // Kept apart from m_environment because an unset variable and one set to empty both read back
    // as an empty QByteArray.
    bool m_hadEnvironment;
    QByteArray m_environment;
};

void writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    // Truncate makes a rewrite replace the whole earlier text, which the password cases rely on
    // when they rewrite conf each round.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// The installation file is the one named on the command line, else ORVANE_CONFIG's, else
// ./orvane.conf; a named file that cannot be read is an error, never a silent default.
TEST(InstallConfig, FindsTheFileInOrderAndReportsOneThatCannotBeRead) {
    QTemporaryDir dir;
    const QString local = QDir(dir.path()).filePath("orvane.conf");
    const QString named = QDir(dir.path()).filePath("named.conf");
    const QString other = QDir(dir.path()).filePath("other.conf");
    writeFile(local, "images.share = local\n");
    writeFile(named, "images.share = named\n");
    writeFile(other, "images.share = environment\n");

    struct Case {
        const char* name;
        QString option;
        QByteArray environment;
        bool localExists;
        // The label locate() gives for its choice, such as --config, ORVANE_CONFIG or working
        // folder.
        QString reason;
        QString share; // "" when the defaults apply
        bool error;
    };
    // Each case runs with dir as working folder, where orvane.conf exists. The option wins first,
    // then ORVANE_CONFIG, then that file. A named path that is missing or is a folder gives an
    // error containing the path, and share stays empty.
    const Case cases[] = {
        {"option beats everything", named, other.toLocal8Bit(), true, "--config", "named", false},
        {"environment beats ./orvane.conf", "", other.toLocal8Bit(), true, "ORVANE_CONFIG",
         "environment", false},
        {"./orvane.conf", "", QByteArray(), true, "working folder", "local", false},
        {"missing named file", dir.filePath("nope.conf"), QByteArray(), true, "--config", "", true},
        {"missing environment file", "", dir.filePath("nope.conf").toLocal8Bit(), true,
         "ORVANE_CONFIG", "", true},
        {"a folder named", dir.path(), QByteArray(), true, "--config", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigPlace place(dir.path(), c.environment);
        // locate() only reports which file and why; load() reads it and fills error.
        const InstallConfig::Location location = InstallConfig::locate(c.option);
        EXPECT_EQ(location.reason, c.reason);
        QString error;
        const InstallConfig config = InstallConfig::load(c.option, &error);
        EXPECT_EQ(config.value("images.share"), c.share);
        EXPECT_EQ(!error.isEmpty(), c.error) << error.toStdString();
        if (c.error) {
            EXPECT_TRUE(error.contains(location.path)) << error.toStdString();
        }
    }

    // Without a local file the system file is next; whether it exists depends on the machine,
    // but the working folder's absent file is never chosen.
    QTemporaryDir empty;
    // An empty folder with no variable set: locate() must pass over the working folder's absent
    // file.
    ConfigPlace place(empty.path(), QByteArray());
    const InstallConfig::Location location = InstallConfig::locate();
    EXPECT_NE(location.reason, "working folder");
    EXPECT_TRUE(location.reason == "system file" || location.reason == "none");
}

// The LIMS password lives in a file of its own named by lims.password_file: its first line,
// as it stands, becomes the connection's PWD (replacing any in the connection string or the
// environment); a file others may read, an empty or unreadable one is an error of the
// installation file, never a login without a password.
TEST(InstallConfig, ThePasswordFileGivesTheConnectionItsPassword) {
    QTemporaryDir dir;
    const QString conf = dir.filePath("orvane.conf");
    const QString secret = dir.filePath("lims-password");
    struct Case {
        const char* name;
        QByteArray connectionLine; // in orvane.conf
        QByteArray environment;    // ORVANE_LIMS_CONNECTION; null: unset
        QByteArray fileText;       // null: no file
        QFileDevice::Permissions mode;
        QString connection; // "" when an error is expected
    };
    // Owner read and write only; the last case adds group and other read, which must be refused.
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // The first line, CR LF stripped and every } doubled, is appended in braces as PWD={...};
    // after the connection. For example, " a;b}c " becomes PWD={ a;b}}c };. An environment
    // connection takes the place of the file's line, and its own PWD is replaced.
    const Case cases[] = {
        {"added to the file's DSN", "DSN=LIMS;UID=bench;QuotedID=No", QByteArray(), "s3cret\n",
         owner, "DSN=LIMS;UID=bench;QuotedID=No;PWD={s3cret};"},
        {"blanks, ; and } kept, CR LF dropped", "DSN=LIMS;UID=bench", QByteArray(),
         " a;b}c \r\nsecond line\n", owner, "DSN=LIMS;UID=bench;PWD={ a;b}}c };"},
        {"replaces a password of the environment", "DSN=OTHER", "DSN=LIMS;UID=u;PWD=old", "new",
         owner, "DSN=LIMS;UID=u;PWD={new};"},
        {"missing file", "DSN=LIMS;UID=bench", QByteArray(), QByteArray(), owner, ""},
        {"empty first line", "DSN=LIMS;UID=bench", QByteArray(), "\nsecret\n", owner, ""},
        {"readable by every user", "DSN=LIMS;UID=bench", QByteArray(), "secret\n",
         owner | QFileDevice::ReadOther | QFileDevice::ReadGroup, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed each round so a case with null fileText really has no file.
        QFile::remove(secret);
        if (!c.fileText.isNull()) {
            writeFile(secret, c.fileText);
            QFile::setPermissions(secret, c.mode);
        }
        writeFile(conf, "lims.connection = " + c.connectionLine +
                            "\nlims.password_file = " + secret.toLocal8Bit() + "\n");
        // ORVANE_CONFIG points at conf, so load() with no option reads it.
        ConfigPlace place(dir.path(), conf.toLocal8Bit());
        if (c.environment.isNull())
            qunsetenv("ORVANE_LIMS_CONNECTION");
        else
            qputenv("ORVANE_LIMS_CONNECTION", c.environment);
        QString error;
        const InstallConfig config = InstallConfig::load(QString(), &error);
        // Unset at once so no later case or test inherits the variable.
        qunsetenv("ORVANE_LIMS_CONNECTION");
        if (c.connection.isEmpty()) {
            // On any password-file error the error names the file and the connection carries no
            // PWD at all.
            EXPECT_TRUE(error.contains(secret)) << error.toStdString();
            EXPECT_FALSE(config.limsConnection().contains("PWD")) << c.name;
        } else {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_EQ(config.limsConnection(), c.connection);
            EXPECT_FALSE(InstallConfig::maskedConnectionString(config.limsConnection())
                             .contains(QStringLiteral("s3cret")));
        }
    }

    // The embedded LIMS needs no password: the file is not even looked at.
    writeFile(conf, "lims.password_file = " + dir.filePath("nowhere").toLocal8Bit() + "\n");
    // This conf has no lims.connection line, only the password-file line naming a path that does
    // not exist.
    ConfigPlace place(dir.path(), conf.toLocal8Bit());
    QString error;
    const InstallConfig config = InstallConfig::load(QString(), &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_TRUE(config.limsConnection().isEmpty());
}

} // namespace

namespace {

// Found by hand: a password inside another value's braces, or after a brace that never closes,
// was printed in clear. A text that cannot be read unambiguously shows nothing past its driver.
TEST(InstallConfig, AMalformedConnectionStringShowsNothingPastItsDriver) {
    const struct {
        const char* connection;
        const char* masked;
    } cases[] = {
        {"Driver={FreeTDS;Server=lims;UID=u;PWD=secret", "..."},
        {"Driver={FreeTDS};Server=lims;Database={lab;UID=u;PWD=secret", "Driver={FreeTDS};..."},
        {"Driver={FreeTDS};Server=lims;Description={x;PWD=secret};UID=u", "Driver={FreeTDS};..."},
        {"DSN=LAB;Description={password = secret};UID=u", "DSN=LAB;..."},
        {"DSN=LAB;junk PWD=secret;UID=u", "DSN=LAB;..."},
        {"Server=lims;Database={lab;PWD=secret", "..."},
        {"Driver={Free{TDS;PWD=secret}", "..."},
    };
    for (const auto& c : cases) {
        // A brace that never closes, a password key inside another braced value, or a fragment
        // without = before PWD makes the string malformed. Then only a leading well-formed Driver
        // or DSN attribute is kept, followed by .... Server=lims is dropped even when well formed,
        // and an unreadable driver leaves just ....
        const QString masked = InstallConfig::maskedConnectionString(c.connection);
        EXPECT_EQ(masked.toStdString(), c.masked) << c.connection;
        EXPECT_FALSE(masked.contains("secret")) << c.connection;
        // isMalformed agrees with the mask: every string in this table is flagged.
        EXPECT_TRUE(connstr::isMalformed(c.connection)) << c.connection;
        // Masking what was masked changes nothing.
        EXPECT_EQ(InstallConfig::maskedConnectionString(masked), masked) << c.connection;
    }
    // Braced values with }} or ; inside are well formed, and their passwords are still hidden.
    for (const char* wellFormed : {"DSN=LAB;UID=bench;PWD=secret", "PWD={se}}cret;pa}}",
                                   "Driver={ODBC Driver 18};PWD={a;b}"}) {
        EXPECT_FALSE(connstr::isMalformed(wellFormed)) << wellFormed;
        EXPECT_FALSE(InstallConfig::maskedConnectionString(wellFormed).contains("secret"));
    }
}

} // namespace
