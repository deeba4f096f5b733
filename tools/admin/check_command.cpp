// orvane-admin check: tells lab IT what is wrong with a bench before a technician finds out.
// It reads the same installation file and settings.txt as the bench and prints one line per
// item with OK, WARN or FAIL and a hint. Exit status 0 when nothing failed, 1 otherwise.
// Every item is a small check of its own, listed in one table (kChecks) in the order printed.
#include "AdminCommands.h"

#include "BuildInfo.h"
#include "app/BenchModels.h"
#include "counter/CommPort.h"
#include "db/BenchPictures.h"
#include "iso/IsoCoding.h"
#include "lims/LimsConnectors.h"
#include "racks/Rack.h"
#include "seams/AppContext.h"
#include "settings/InstallConfig.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPort>
#include <QTemporaryFile>

#include <algorithm>
#include <grp.h>
#include <limits>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

// The order matters: int(level) indexes the three counters in checkCommand, with Ok 0, Warn 1 and
// Fail 2.
enum class Level { Ok, Warn, Fail };

// What one check found.
struct Verdict {
    Level level = Level::Ok;
    // Printed after the item name. Every OK verdict in this file leaves hint empty, so its text
    // line gets no " -- " part.
    QString detail;
    QString hint;
};

struct CheckLine {
    QString item;
    Verdict verdict;
};

// These words appear both in the text lines and in the JSON "status" field of each item.
QString levelWord(Level level) {
    switch (level) {
    case Level::Ok:
        return QStringLiteral("OK");
    case Level::Warn:
        return QStringLiteral("WARN");
    case Level::Fail:
        return QStringLiteral("FAIL");
    }
    // Reached only for a value outside the three enumerators, and then gives an empty word.
    return QString();
}

// The folder that several hints name as the source of example installation and settings files.
constexpr const char* kExamples = "/usr/share/doc/orvane/examples";

} // namespace

// The debug folders are chosen only when bench.debug is exactly "1". The working folder is trimmed
// because checkSettingsFile appends "settings.txt" to it directly, with no separator added.
BenchFolders benchFolders(const InstallConfig& config, const QString& current) {
    const InstallConfig::BenchFolders bench = config.benchFolders(
        config.value(QStringLiteral("bench.debug")) == QLatin1String("1"), current);
    return BenchFolders{bench.working.trimmed(), bench.pictures,
                        config.value(QStringLiteral("paths.log_folder"), current)};
}

namespace {

// ---- files the bench's users share ---------------------------------------------------------

// Owner, group and mode as "ls -l" would show them.
QString ownership(const struct stat& info) {
    // Falls back to the numeric uid or gid when no name is known for it. The mode keeps the
    // permission and special bits (07777) as four octal digits, for example 0664 or 2775.
    const struct passwd* user = ::getpwuid(info.st_uid);
    const struct group* group = ::getgrgid(info.st_gid);
    return QStringLiteral("%1:%2 %3")
        .arg(user ? QString::fromLocal8Bit(user->pw_name) : QString::number(info.st_uid),
             group ? QString::fromLocal8Bit(group->gr_name) : QString::number(info.st_gid))
        .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
}

QString groupName(gid_t gid) {
    const struct group* group = ::getgrgid(gid);
    return group ? QString::fromLocal8Bit(group->gr_name) : QString::number(gid);
}

// Why the bench's user may not write path, "" when nothing tells so. In a folder its group may
// write (the package's /var/lib/orvane) a file is shared only when that group may write it too:
// a file one member of the group made for itself locks the others out.
QString sharedFileProblem(const QString& path) {
    // The checks run in this order: a symbolic link, then a missing path, then this user's write
    // access, then the folder's group.
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    // lstat looks at the link itself and not its target, so a link is reported even when its
    // target would be writable.
    if (::lstat(name.constData(), &info) == 0 && S_ISLNK(info.st_mode))
        return QStringLiteral("%1 is a symbolic link: the bench writes no file through one (a "
                              "member of the folder's group may have planted it)")
            .arg(path);
    // A path that cannot be stat'ed gives no problem, for example a log the bench has not made
    // yet.
    if (::stat(name.constData(), &info) != 0)
        return QString();
    // access() checks with the real uid and gid, so the answer is for the user running this check.
    if (::access(name.constData(), W_OK) != 0)
        return QStringLiteral("%1 (%2) cannot be written by this user").arg(path, ownership(info));
    struct stat folder {};
    const QByteArray folderName = QFile::encodeName(QFileInfo(path).absolutePath());
    // Only a group-writable folder needs group-writable files. A folder that cannot be stat'ed
    // also ends here with no problem.
    if (::stat(folderName.constData(), &folder) != 0 || !(folder.st_mode & S_IWGRP))
        return QString();
    // Example: the folder has group orvane and mode 2775. A file with group users and mode 0664 is
    // flagged because the groups differ. A file with group orvane and mode 0644 is flagged because
    // it lacks group write.
    if (info.st_gid != folder.st_gid || !(info.st_mode & S_IWGRP))
        return QStringLiteral("%1 (%2) is not writable for the group %3 of its folder: the "
                              "bench's user may be locked out")
            .arg(path, ownership(info), groupName(folder.st_gid));
    return QString();
}

QString sharedFileHint(const QString& pattern, const QString& folder) {
    struct stat info {};
    // The group is the folder's, or "orvane" when the folder cannot be stat'ed. The pattern goes
    // into the command unquoted, so a shell expands a wildcard such as PC_*.
    const QString group = ::stat(QFile::encodeName(folder).constData(), &info) == 0
                              ? groupName(info.st_gid)
                              : QStringLiteral("orvane");
    return QStringLiteral("let the bench's users write them: chgrp %1 %2 && chmod g+rw %2 (as "
                          "root; run this check as the bench's user)")
        .arg(group, pattern);
}

// What the checks find on the way and the later ones build on, in the order of kChecks.
struct CheckState {
    // How long the counter has to answer, in milliseconds. checkCommand sets it from
    // --counter-wait before any check runs.
    int waitMs = 3000;
    InstallConfig config;
    BenchFolders folders;
    QString settingsPath;
    SettingsCollection settings;
    bool settingsRead = false; // settings.txt gave settings: its COMM_PORT, if any, is known
    QString port;              // the counter's device, "" when COMM_PORT names none
    // Set by checkRunningBench; checkCounter then reports instead of probing the port.
    bool benchOnPort = false;
};

// ---- configuration --------------------------------------------------------------------------

Verdict checkConfiguration(CheckState& state) {
    InstallConfig& config = state.config;
    // An empty path means neither --config nor the usual places gave a file. In that case the
    // defaults are loaded and the line warns.
    const InstallConfig::Location where = InstallConfig::locate(adminConfigOption());
    // Every return goes through done, so the folders used by the later checks are set from
    // whatever configuration ended up loaded. This holds for the defaults and after a failed read
    // too.
    const auto done = [&](Verdict verdict) {
        state.folders = benchFolders(config);
        return verdict;
    };
    if (where.path.isEmpty()) {
        config = InstallConfig::load();
        return done({Level::Warn,
                     QStringLiteral("no installation file (no ORVANE_CONFIG, no ./orvane.conf, no "
                                    "/etc/orvane/orvane.conf); the defaults apply"),
                     QStringLiteral("copy %1/orvane.conf to /etc/orvane/orvane.conf and edit it")
                         .arg(QLatin1String(kExamples))});
    }
    QString error;
    // A non-empty error after load means the file could not be read. The bench then does not
    // start, so this line fails.
    config = InstallConfig::load(adminConfigOption(), &error);
    if (!error.isEmpty())
        return done({Level::Fail, QStringLiteral("cannot read %1 (%2)").arg(error, where.reason),
                     QStringLiteral("the bench will not start: fix the path or let the bench's "
                                    "user read the file")});
    // A time-out or wait bound the bench cannot read leaves its default in place.
    QStringList unread;
    // Each numeric key is read as the bench reads it. valid turns false for a value that is not a
    // whole number or lies outside key.low..key.high, and used is the value taken instead.
    for (const InstallConfig::NumberKey& key : InstallConfig::numberKeys()) {
        bool valid = true;
        const int used = config.number(key, &valid);
        if (!valid)
            unread.append(QStringLiteral("%1 = '%2' (not a whole number from %3 to %4: %5 is used)")
                              .arg(QLatin1String(key.key), config.value(QLatin1String(key.key)))
                              .arg(key.low)
                              .arg(key.high)
                              .arg(used));
    }
    // All unreadable keys go into one Warn line, joined by "; ", after the file's path and the
    // reason it was chosen.
    if (!unread.isEmpty())
        return done({Level::Warn,
                     QStringLiteral("%1 read (%2); %3")
                         .arg(where.path, where.reason, unread.join(QStringLiteral("; "))),
                     QStringLiteral("give a whole number in the range, or remove the key")});
    return done(
        {Level::Ok, QStringLiteral("%1 read (%2)").arg(where.path, where.reason), QString()});
}

// ---- settings.txt ---------------------------------------------------------------------------

// How a setting's value is judged. Numbers are read as the bench reads them (a whole number that
// fits its 16-bit fields); a value the bench cannot read leaves its built-in default in place,
// which is never what the file says, so it fails.
enum class Rule { Port, Text, Number, IsoCode, IsoLimit, Method };

struct KeyRule {
    const char* key;
    Rule rule;
    int low = 0;
    int high = 0;
};

// The order of this table is the order of the missing-keys list and of the value messages. low and
// high are inclusive; rules with no range leave both at 0, and those bounds are never read.
const KeyRule kKeys[] = {
    {"COMM_PORT", Rule::Port},
    {"INSTRUMENT_ID", Rule::Text},
    {"SAMPLE_SHAKE_TIME", Rule::Number, 0, 32767},
    {"SAMPLE_BATH_TIME", Rule::Number, 0, 32767},
    {"MAX_RACKS_IN_BATH", Rule::Number, 0, 32767},
    {"SAMPLES_BETWEEN_CHECKS", Rule::Number, 0, 32767},
    {"ISO2_FLUSH", Rule::IsoCode, 7, 25},
    {"ISO5_FLUSH", Rule::IsoCode, 7, 25},
    {"ISO15_FLUSH", Rule::IsoCode, 7, 25},
    {"ISO2_CHECK", Rule::IsoCode, 7, 25},
    {"ISO5_CHECK", Rule::IsoCode, 7, 25},
    {"ISO15_CHECK", Rule::IsoCode, 7, 25},
    {"ISO2_SAMPLE", Rule::IsoLimit, 7, 999},
    {"ISO5_SAMPLE", Rule::IsoCode, 7, 25},
    {"ISO15_SAMPLE", Rule::IsoLimit, 7, 999},
    {"FLUSH_VALIDATION_METHOD", Rule::Method},
    {"CHECK_VALIDATION_METHOD", Rule::Method},
    {"SAMPLE_VALIDATION_METHOD", Rule::Method},
    {"INIT_ISO_HIST_DECREASE", Rule::Number, -32768, 32767},
    {"ISO_HIST_DECREASE_MAX", Rule::Number, -32768, 32767},
};

// Accepts only what wholeNumber parses and what fits a qint16, -32768 to 32767. For example,
// "40000" gives nullopt and so fails as unreadable, not as out of range.
std::optional<qint64> benchNumber(const QString& value) {
    const std::optional<std::int64_t> number = wholeNumber(value);
    if (!number || *number < std::numeric_limits<qint16>::min() ||
        *number > std::numeric_limits<qint16>::max())
        return std::nullopt;
    return *number;
}

QString copySettingsHint() {
    return QStringLiteral("copy %1/settings.txt there, or set paths.working_folder in the "
                          "installation file")
        .arg(QLatin1String(kExamples));
}

Verdict checkSettingsFile(CheckState& state) {
    // The path is kept in state for the hint of checkSettingsValues. The working folder must
    // already end in a separator, since none is inserted here.
    const QString& path = state.settingsPath =
        state.folders.working + QStringLiteral("settings.txt");
    if (!QFileInfo(path).isFile())
        return {Level::Fail, QStringLiteral("%1 does not exist").arg(path), copySettingsHint()};
    // Load_Settings_File takes the folder, not the file's path, and fills state.settings.
    if (!Load_Settings_File(state.folders.working, state.settings))
        return {Level::Fail, QStringLiteral("%1 cannot be read").arg(path),
                QStringLiteral("let the bench's user read it")};
    if (state.settings.isEmpty())
        return {Level::Fail, QStringLiteral("%1 gives no setting").arg(path),
                QStringLiteral("an empty first line makes the bench read nothing; lines are "
                               "KEY;value;description")};
    // Set only here. The keys and values checks run only when it is set, and checkCounter fails
    // without it.
    state.settingsRead = true;
    return {Level::Ok, QStringLiteral("%1 read, %2 settings").arg(path).arg(state.settings.count()),
            QString()};
}

Verdict checkSettingsKeys(CheckState& state) {
    QStringList missing;
    for (const KeyRule& rule : kKeys) {
        const QString key = QString::fromLatin1(rule.key);
        // An absent key gives an empty optional. A key present with an empty value counts as
        // present here and is judged by checkSettingsValues.
        if (!state.settings.value(key))
            missing.append(key);
    }
    if (missing.isEmpty())
        return {Level::Ok,
                QStringLiteral("all %1 keys the bench reads are present").arg(std::size(kKeys)),
                QString()};
    return {Level::Fail, QStringLiteral("missing: ") + missing.join(QStringLiteral(", ")),
            QStringLiteral("add a line KEY;value;description for each (%1/"
                           "settings.txt has every key)")
                .arg(QLatin1String(kExamples))};
}

Verdict checkSettingsValues(CheckState& state) {
    QStringList failures;
    QStringList warnings;
    std::optional<qint64> shake;
    std::optional<qint64> bath;
    for (const KeyRule& rule : kKeys) {
        const QString key = QString::fromLatin1(rule.key);
        const std::optional<QString> value = state.settings.value(key);
        // Absent keys are skipped here because checkSettingsKeys already reports them.
        if (!value)
            continue;
        const QString shown = QStringLiteral("%1 = \"%2\"").arg(key, *value);
        switch (rule.rule) {
        case Rule::Port:
            // state.port is set only when COMM_PORT is present. checkRunningBench and checkCounter
            // read it, and an empty name fails both here and again in checkCounter.
            state.port = commPortName(*value);
            if (state.port.isEmpty())
                failures.append(shown + QStringLiteral(" names no port (a number 1 to 255 or a "
                                                       "device path)"));
            break;
        case Rule::Text:
            if (value->trimmed().isEmpty())
                failures.append(shown + QStringLiteral(" is empty"));
            break;
        case Rule::Method:
            // The value is trimmed and compared case-insensitively, so " iso " passes.
            if (value->trimmed().compare(QLatin1String("ISO"), Qt::CaseInsensitive) != 0)
                warnings.append(shown +
                                QStringLiteral(" is not ISO, the only method the bench knows"));
            break;
        case Rule::Number:
        case Rule::IsoCode:
        case Rule::IsoLimit: {
            const std::optional<qint64> number = benchNumber(*value);
            // An unreadable number fails and leaves number empty. Then shake or bath stays empty
            // and the comparison below is skipped.
            if (!number)
                failures.append(shown + QStringLiteral(" is not a whole number the bench can "
                                                       "read; it would use its default"));
            else if (*number < rule.low || *number > rule.high)
                failures.append(shown + QStringLiteral(" is outside %1 to %2%3")
                                            .arg(rule.low)
                                            .arg(rule.high)
                                            .arg(rule.rule == Rule::IsoCode
                                                     ? QStringLiteral(" (ISO 4406 codes)")
                                                     : QString()));
            // Kept even when out of range, so an out-of-range pair can also produce the length
            // warning.
            if (key == QLatin1String("SAMPLE_SHAKE_TIME"))
                shake = number;
            if (key == QLatin1String("SAMPLE_BATH_TIME"))
                bath = number;
            break;
        }
        }
    }
    // Example: SAMPLE_SHAKE_TIME 90 and SAMPLE_BATH_TIME 60 give this warning; 60 and 90 do not.
    if (shake && bath && *shake > *bath)
        warnings.append(QStringLiteral("SAMPLE_SHAKE_TIME (%1 s) is longer than "
                                       "SAMPLE_BATH_TIME (%2 s)")
                            .arg(*shake)
                            .arg(*bath));

    const QString& path = state.settingsPath;
    // Any failure makes the whole line Fail, with the warnings appended after the failures in one
    // detail.
    if (!failures.isEmpty())
        return {Level::Fail, (failures + warnings).join(QStringLiteral("; ")),
                QStringLiteral("correct the values in %1").arg(path)};
    if (!warnings.isEmpty())
        return {Level::Warn, warnings.join(QStringLiteral("; ")),
                QStringLiteral("check the values in %1").arg(path)};
    return {Level::Ok, QStringLiteral("every value present is in range"), QString()};
}

// ---- pictures -------------------------------------------------------------------------------

bool looksLikePicture(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    // Only the first four bytes are read. A name ending in .gif needs the GIF8 signature and any
    // other name the three bytes shown, so a missing, short or empty file fails.
    return path.endsWith(QLatin1String(".gif")) ? head.startsWith("GIF8")
                                                : head.startsWith("\xff\xd8\xff");
}

Verdict checkPictures(CheckState& state) {
    const QString folder = state.folders.pictures;
    const QString hint = QStringLiteral("set paths.picture_folder = /usr/share/orvane/pictures "
                                        "(the pictures the package installs)");
    if (!QFileInfo(folder).isDir())
        return {Level::Fail, QStringLiteral("the picture folder %1 does not exist").arg(folder),
                hint};
    QStringList bad;
    // Each picture's file name is appended to the folder with no separator, so the folder must end
    // in one.
    for (const BenchPicture& picture : benchPictures())
        if (!looksLikePicture(folder + picture.file))
            bad.append(picture.file);
    const qsizetype total = benchPictures().size();
    if (bad.isEmpty())
        return {Level::Ok, QStringLiteral("all %1 button pictures in %2").arg(total).arg(folder),
                QString()};
    // The line fails only when every picture is bad; some bad pictures only warn, since their
    // buttons fall back to words.
    if (bad.size() == total)
        return {Level::Fail,
                QStringLiteral("none of the %1 button pictures is in %2").arg(total).arg(folder),
                hint};
    return {Level::Warn,
            QStringLiteral("missing or unreadable in %1: %2 (their buttons show words)")
                .arg(folder, bad.join(QStringLiteral(", "))),
            hint};
}

// ---- count logs -----------------------------------------------------------------------------

Verdict checkLogFolder(CheckState& state) {
    const QString folder = state.folders.logs;
    const QString hint = QStringLiteral("let the bench's user write there (package: group "
                                        "orvane), or set paths.log_folder");
    if (!QFileInfo(folder).isDir())
        return {Level::Fail, QStringLiteral("the log folder %1 does not exist").arg(folder), hint};
    // Creating a real file tests write access as this user. QTemporaryFile removes the probe when
    // it goes out of scope at the end of the function.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".orvane-check-XXXXXX")));
    if (!probe.open())
        return {Level::Fail, QStringLiteral("cannot write in %1").arg(folder), hint};
    probe.close();
    // The count logs and the pending counts' files: every user of the bench writes them.
    QStringList files;
    // The three fixed names are tested whether they exist or not, because sharedFileProblem passes
    // a file not made yet.
    for (const char* name : {"PC_Active.csv", "PC_STD_Passed.csv", "PC_STD_Error.csv"})
        files << QDir(folder).filePath(QString::fromLatin1(name));
    // Hidden and system entries are listed as well, so any directory entry matching the pattern
    // gets the same test.
    for (const QString& name :
         QDir(folder).entryList(QStringList{QStringLiteral("PC_Unsaved_*.txt")},
                                QDir::Files | QDir::System | QDir::Hidden))
        files << QDir(folder).filePath(name);
    for (const QString& file : std::as_const(files)) {
        // The first problem ends the check as Fail. The hint covers every PC_* file at once, with
        // the log folder's group.
        if (const QString problem = sharedFileProblem(file); !problem.isEmpty())
            return {Level::Fail, problem,
                    sharedFileHint(QDir(folder).filePath(QStringLiteral("PC_*")), folder)};
    }
    // The LIMS statement log, when one is set, gets the same test. Its hint still names the log
    // folder's group.
    const QString statementLog = state.config.value(QStringLiteral("lims.statement_log")).trimmed();
    if (!statementLog.isEmpty()) {
        if (const QString problem = sharedFileProblem(statementLog); !problem.isEmpty())
            return {Level::Fail, problem, sharedFileHint(statementLog, folder)};
    }
    // Asked of the file system itself: the mount table may be out of reach (a chroot, a
    // container), and not knowing is no full disk.
    struct statvfs space {};
    if (::statvfs(QFile::encodeName(folder).constData(), &space) != 0)
        return {Level::Warn, QStringLiteral("%1 writable; its free space is unknown").arg(folder),
                QStringLiteral("check the free space with df %1").arg(folder)};
    // f_bavail counts the blocks free to unprivileged users, multiplied by the fragment size.
    // Example: 51200 blocks of 4096 bytes give 200 MB.
    const qint64 freeMb = qint64(space.f_bavail) * qint64(space.f_frsize) / (1024 * 1024);
    if (freeMb < 1)
        return {Level::Fail, QStringLiteral("%1: the disk is full").arg(folder),
                QStringLiteral("free some space")};
    // Under 1 MB fails and under 100 MB warns; from 100 MB up the folder is OK.
    if (freeMb < 100)
        return {Level::Warn, QStringLiteral("%1 writable, only %2 MB free").arg(folder).arg(freeMb),
                QStringLiteral("free some space")};
    // Root writes anywhere: say so, since the bench runs as another user.
    const QString asRoot =
        ::geteuid() == 0 ? QStringLiteral(" (checked as root: run the check as the bench's user "
                                          "to know it can write there)")
                         : QString();
    return {Level::Ok,
            QStringLiteral("%1 writable, %2 MB free%3").arg(folder).arg(freeMb).arg(asRoot),
            QString()};
}

// ---- LIMS -----------------------------------------------------------------------------------

Verdict checkLims(CheckState& state) {
    const InstallConfig& config = state.config;
    // An empty connection means the embedded database applies.
    QString connection = config.limsConnection();
    QString described;
    if (connection.isEmpty()) {
        const QString path = config.embeddedDatabase();
        // A path starting with "file:" is taken as a URI and is not looked for on disk, neither
        // here nor in the shared-file test below.
        if (!path.startsWith(QLatin1String("file:")) && !QFileInfo::exists(path))
            return {
                Level::Fail,
                QStringLiteral("no lims.connection, and no embedded LIMS database at %1").arg(path),
                QStringLiteral("set lims.connection (or ORVANE_LIMS_CONNECTION) for the "
                               "laboratory's LIMS, or run 'orvane-admin lims seed' for the "
                               "demo laboratory")};
        // Checked before the file is opened: opening it here would leave -wal and -shm files of
        // this user's that lock the bench's user out.
        if (!path.startsWith(QLatin1String("file:"))) {
            // The database and its two side files are each tested; side files that do not exist
            // yet pass.
            for (const char* suffix : {"", "-wal", "-shm"}) {
                const QString problem = sharedFileProblem(path + QLatin1String(suffix));
                if (!problem.isEmpty())
                    return {
                        Level::Fail, problem,
                        sharedFileHint(path + QLatin1Char('*'), QFileInfo(path).absolutePath())};
            }
        }
        // From here on the embedded database is reached through an ordinary connection string, the
        // same way as an ODBC one.
        connection = config.effectiveLimsConnection();
        described = QStringLiteral("embedded LIMS %1").arg(path);
    } else {
        // The connection string itself is never printed, not even masked.
        described = qEnvironmentVariableIsSet("ORVANE_LIMS_CONNECTION")
                        ? QStringLiteral("the ODBC connection of ORVANE_LIMS_CONNECTION")
                        : QStringLiteral("the ODBC connection of lims.connection");
        if (!config.value(QStringLiteral("lims.password_file")).isEmpty())
            described += QStringLiteral(" with the password of lims.password_file");
    }

    // The bench's own count of waiting particle-count tests: a read that changes nothing.
    AppContext ctx;
    ctx.setConfig(config);
    ctx.setSettingsFolder(state.folders.working);
    ctx.setConnectionString(connection);
    BenchModels models(ctx);
    const Rack& rack = models.rack();
    // The SQL comes from the rack and is not written here, so the check exercises the bench's own
    // query for PrtCount tests.
    const QString sql = rack.outstandingTestsStatement(false, QStringLiteral("PrtCount"));

    const std::shared_ptr<LimsConnector> connector = makeLimsConnector();
    QElapsedTimer timer;
    timer.start();
    // The call blocks until the connector returns. Only that call is timed, and its duration
    // appears in both the OK and the failure line.
    StatementOutcome outcome = connector->execute({connection, 15, 15}, sql);
    const qint64 ms = timer.elapsed();
    QStringList errors;
    // Entries whose number is 0 are not treated as errors, so only a numbered error fails the
    // line.
    for (const DbError& e : outcome.errors)
        if (e.number != 0)
            errors.append(
                QStringLiteral("Error[%1] %2").arg(e.number).arg(e.description.trimmed()));
    if (!errors.isEmpty()) {
        QString text = errors.join(QStringLiteral(" "));
        // Driver messages may quote the connection. Each occurrence is replaced by its masked
        // form, so a password inside it is not printed.
        text.replace(connection, InstallConfig::maskedConnectionString(connection));
        QString hint = QStringLiteral("check lims.connection, the network and the LIMS server; "
                                      "'orvane-admin lims exec' runs one statement");
        // Known driver messages pick a more precise hint. They are tested in this order and the
        // first match wins; any other message keeps the general hint.
        if (text.contains(QLatin1String("is read-only")))
            hint = QStringLiteral("this user cannot write the embedded LIMS file or its -wal and "
                                  "-shm files: check their owner and mode (ls -l %1*)")
                       .arg(config.embeddedDatabase());
        else if (text.contains(QLatin1String("Data source name not found")))
            hint = QStringLiteral("define the DSN in /etc/odbc.ini (unixODBC), with its driver in "
                                  "/etc/odbcinst.ini");
        else if (text.contains(QLatin1String("Login failed"), Qt::CaseInsensitive))
            hint = QStringLiteral("check UID and PWD of the connection");
        return {Level::Fail,
                QStringLiteral("%1 did not answer (%2 ms): %3").arg(described).arg(ms).arg(text),
                hint};
    }
    ResultSet& rows = outcome.rows;
    rows.moveFirst();
    // No row reads as 0 waiting. Otherwise the COUNT column of the first row is shown as it comes.
    const QString waiting =
        rows.atEnd() ? QStringLiteral("0") : rows.value(QStringLiteral("COUNT")).toString();
    return {Level::Ok,
            QStringLiteral("%1 answered in %2 ms (%3 particle-count tests waiting)")
                .arg(described)
                .arg(ms)
                .arg(waiting),
            QString()};
}

// ---- a bench already running ------------------------------------------------------------------

// A running bench and the counter port its settings name.
struct RunningBench {
    qint64 pid = 0;
    QString port;       // "" when its settings name none
    bool known = false; // false: its folder or environment could not be read
};

// The device behind a port name, so that a link and its target compare equal.
QString samePortKey(const QString& port) {
    // canonicalFilePath resolves links and is empty for a path that does not exist, which is then
    // compared as written. Example: a by-id link to /dev/ttyUSB0 and /dev/ttyUSB0 itself both give
    // /dev/ttyUSB0.
    const QString canonical = QFileInfo(port).canonicalFilePath();
    return canonical.isEmpty() ? port : canonical;
}

QByteArray readProcFile(qint64 pid, const char* name, bool* ok) {
    // ok is false when the file cannot be opened, for example another user's environ. The cmdline
    // and environ files separate their entries with NUL bytes.
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

// Finds the bench's installation file and settings as it found them: from its command line,
// environment and working folder.
RunningBench describeBench(qint64 pid) {
    RunningBench bench;
    bench.pid = pid;
    bool ok = false;
    const QList<QByteArray> args = readProcFile(pid, "cmdline", &ok).split('\0');
    QString explicitPath;
    // Starts at 1 to skip the program name. The last --config, -c or --config= given wins.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QByteArray& a = args.at(i);
        if ((a == "--config" || a == "-c") && i + 1 < args.size())
            explicitPath = QFile::decodeName(args.at(i + 1));
        else if (a.startsWith("--config="))
            explicitPath = QFile::decodeName(a.mid(9));
    }
    // symLinkTarget is empty when the cwd link cannot be read.
    const QString cwd = QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget();
    const QList<QByteArray> environment = readProcFile(pid, "environ", &ok).split('\0');
    // ok was set again by the environ read, so it no longer reflects the cmdline read.
    if (!ok || cwd.isEmpty())
        return bench; // another user's bench: its port cannot be told
    QString fromEnvironment;
    for (const QByteArray& entry : environment)
        if (entry.startsWith("ORVANE_CONFIG="))
            fromEnvironment = QFile::decodeName(entry.mid(14));
    const QDir folder(cwd);
    // A relative path is resolved against the bench's working folder, not this process's.
    QString path = !explicitPath.isEmpty()      ? folder.absoluteFilePath(explicitPath)
                   : !fromEnvironment.isEmpty() ? folder.absoluteFilePath(fromEnvironment)
                                                : folder.filePath(QStringLiteral("orvane.conf"));
    // Only when neither --config nor ORVANE_CONFIG was given does a missing ./orvane.conf fall
    // back to the system file.
    if (explicitPath.isEmpty() && fromEnvironment.isEmpty() && !QFileInfo::exists(path))
        path = QStringLiteral(ORVANE_SYSTEM_CONFIG);
    const InstallConfig config =
        QFileInfo::exists(path) ? InstallConfig::fromFile(path) : InstallConfig();
    SettingsCollection settings;
    // A settings file that fails to load leaves settings empty and the port empty, yet known is
    // still set true below.
    Load_Settings_File(benchFolders(config, cwd).working, settings);
    bench.port = commPortName(settings.value(QStringLiteral("COMM_PORT")).value_or(QString()));
    bench.known = true;
    return bench;
}

// Running benches: processes whose program is "orvane", except those only showing their
// help or version.
QList<RunningBench> runningBenches() {
    QList<RunningBench> benches;
    const qint64 self = QCoreApplication::applicationPid();
    const QDir proc(QStringLiteral("/proc"));
    // Only numeric entries of /proc are processes; this process itself is skipped.
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid == self)
            continue;
        bool ok = false;
        // comm holds the program name with a trailing newline, which trimmed removes. The kernel
        // shortens comm to 15 characters.
        if (readProcFile(pid, "comm", &ok).trimmed() != "orvane")
            continue;
        const QList<QByteArray> args = readProcFile(pid, "cmdline", &ok).split('\0');
        // A bench started only to show help or its version is not counted as running.
        const bool passing = std::any_of(args.begin(), args.end(), [](const QByteArray& a) {
            return a == "--help" || a == "-h" || a == "--version" || a == "-v";
        });
        if (!passing)
            benches.append(describeBench(pid));
    }
    return benches;
}

Verdict checkRunningBench(CheckState& state) {
    const QString& port = state.port;
    QStringList here;
    QStringList elsewhere;
    for (const RunningBench& bench : runningBenches()) {
        // A bench whose port cannot be told, or any bench when COMM_PORT named none, counts as on
        // this port. In doubt, the counter is left alone.
        if (!bench.known || port.isEmpty() || samePortKey(bench.port) == samePortKey(port))
            here.append(QString::number(bench.pid));
        else
            elsewhere.append(QStringLiteral("%1 on %2").arg(bench.pid).arg(bench.port));
    }
    // Read by checkCounter, which runs after this check in kChecks.
    state.benchOnPort = !here.isEmpty();
    if (!here.isEmpty())
        return {Level::Warn,
                QStringLiteral("an Orvane bench is running on this port (process %1)")
                    .arg(here.join(QStringLiteral(", "))),
                QStringLiteral("the counter is not probed while the bench may use it; end the "
                               "bench for a full check")};
    if (!elsewhere.isEmpty())
        return {Level::Ok,
                QStringLiteral("no Orvane bench on this port (process %1)")
                    .arg(elsewhere.join(QStringLiteral(", "))),
                QString()};
    return {Level::Ok, QStringLiteral("no Orvane bench is running"), QString()};
}

// ---- the counter ----------------------------------------------------------------------------

bool inGroup(gid_t gid) {
    // Checks the effective group first, then the supplementary groups. getgroups(0, nullptr) gives
    // their number and the second call fills the list; a failure, or a count that changed between
    // the two calls, counts as not a member.
    if (::getegid() == gid)
        return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(size_t(qMax(count, 0)));
    if (count <= 0 || ::getgroups(count, groups.data()) != count)
        return false;
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// A port this user may not open, described for serialPortHint.
QString portPermissionHint(const QString& port) {
    struct stat info {};
    // A port that cannot be stat'ed gets the plain hint instead of group advice.
    if (::stat(QFile::encodeName(port).constData(), &info) != 0)
        return QStringLiteral("check COMM_PORT and the cable");
    const struct passwd* me = ::getpwuid(::geteuid());
    const struct passwd* owner = ::getpwuid(info.st_uid);
    const struct group* dialout = ::getgrnam("dialout");
    PortAccess access;
    access.port = port;
    // When no passwd entry is found, the words "this user" stand in the hint in place of a name.
    access.user = me ? QString::fromLocal8Bit(me->pw_name) : QStringLiteral("this user");
    access.owner = owner ? QString::fromLocal8Bit(owner->pw_name) : QString::number(info.st_uid);
    access.group = groupName(info.st_gid);
    // gid 0 is the root group, which serialPortHint never advises joining.
    access.groupIsRoot = info.st_gid == 0;
    access.mode = info.st_mode & 07777;
    access.userInGroup = inGroup(info.st_gid);
    // With no dialout group on the system, the user counts as not in it.
    access.userInDialout = dialout && inGroup(dialout->gr_gid);
    return serialPortHint(access);
}

Verdict checkCounter(CheckState& state) {
    // Without settings.txt the port is unknown, so the line fails and points to the settings.txt
    // line instead of probing.
    if (!state.settingsRead)
        return {Level::Fail, QStringLiteral("not probed: no COMM_PORT without settings.txt"),
                QStringLiteral("see the settings.txt line")};
    const QString& port = state.port;
    const int waitMs = state.waitMs;
    if (port.isEmpty())
        return {Level::Fail, QStringLiteral("COMM_PORT names no port"),
                QStringLiteral("set COMM_PORT in settings.txt: 1 for the first serial port, or a "
                               "device path such as /dev/ttyUSB0")};
    if (state.benchOnPort)
        return {Level::Warn, QStringLiteral("%1 not probed: a bench is running").arg(port),
                QStringLiteral("end the bench, then check again")};
#ifndef Q_OS_WIN
    // Outside Windows a port is a device file, so a missing path can be reported before trying to
    // open it.
    if (!QFileInfo::exists(port))
        return {Level::Fail, QStringLiteral("%1 does not exist").arg(port),
                QStringLiteral("check COMM_PORT and the cable; USB adapters appear as "
                               "/dev/ttyUSB0 and under /dev/serial/by-id")};
#endif
    QSerialPort serial;
    serial.setPortName(port);
    serial.setBaudRate(QSerialPort::Baud9600);
    serial.setParity(QSerialPort::NoParity);
    serial.setDataBits(QSerialPort::Data8);
    serial.setStopBits(QSerialPort::OneStop);
    serial.setFlowControl(QSerialPort::NoFlowControl);
    // The line settings are fixed at 9600 baud, no parity, 8 data bits and 1 stop bit. Every
    // failure message and the OK message quote them as 9600,n,8,1.
    if (!serial.open(QIODevice::ReadWrite)) {
        const QString why = serial.errorString();
        // The lock case is told by the error text and is tested before the permission error, so a
        // port held by another program gets the hint about that program.
        if (why.contains(QLatin1String("lock"), Qt::CaseInsensitive))
            return {Level::Fail,
                    QStringLiteral("%1 is in use by another program (%2)").arg(port, why),
                    QStringLiteral("a bench or a terminal program holds the port")};
        if (serial.error() == QSerialPort::PermissionError)
            return {Level::Fail, QStringLiteral("%1 cannot be opened: %2").arg(port, why),
                    portPermissionHint(port)};
        return {Level::Fail, QStringLiteral("%1 cannot be opened: %2").arg(port, why),
                QStringLiteral("check COMM_PORT and the cable")};
    }
    QElapsedTimer timer;
    timer.start();
    // Asks the counter for remote mode. The loop stops as soon as "!REMOTE+" appears anywhere in
    // what arrived, so bytes around it do no harm.
    serial.write("REMOTE+\r");
    serial.waitForBytesWritten(1000);
    QByteArray received;
    while (!received.contains("!REMOTE+") && timer.elapsed() < waitMs) {
        // Each wait lasts at most 100 ms, never less than 1. Example: with waitMs 3000 and 2950 ms
        // gone, the last wait is 50 ms.
        if (serial.waitForReadyRead(
                int(qMax<qint64>(1, qMin<qint64>(100, waitMs - timer.elapsed())))))
            received += serial.readAll();
    }
    const qint64 ms = timer.elapsed();
    const bool answered = received.contains("!REMOTE+");
    // Back to local mode whatever happened, as the bench does when it ends.
    serial.write("REMOTE-\r");
    serial.waitForBytesWritten(1000);
    serial.close();
    if (!answered) {
        QString heard;
        if (!received.isEmpty())
            heard = QStringLiteral(" (it sent \"%1\")")
                        .arg(QString::fromLatin1(received.left(40)).simplified());
        return {Level::Fail,
                QStringLiteral("%1 opened at 9600,n,8,1 but no \"!REMOTE+\" came within %2 s%3")
                    .arg(port)
                    .arg(waitMs / 1000.0)
                    .arg(heard),
                QStringLiteral("is the counter switched on, connected to this port and set to "
                               "9600 baud, no parity, 8 data bits, 1 stop bit?")};
    }
    return {Level::Ok,
            QStringLiteral("%1 answered \"!REMOTE+\" in %2 ms at 9600,n,8,1; released with "
                           "REMOTE-")
                .arg(port)
                .arg(ms),
            QString()};
}

// ---- the table of checks ----------------------------------------------------------------------

bool settingsWereRead(const CheckState& state) {
    // The applies test of the two settings checks, which skips them until settings.txt gave
    // settings.
    return state.settingsRead;
}

struct Check {
    const char* name;
    // run may change state for the checks listed after it.
    Verdict (*run)(CheckState& state);
    // Whether the check has anything to say after those before it; null: always.
    bool (*applies)(const CheckState& state) = nullptr;
};

// Every check, in the order the lines are printed; a check may use what those above it found.
const Check kChecks[] = {
    {"configuration", checkConfiguration},
    {"settings.txt", checkSettingsFile},
    {"settings keys", checkSettingsKeys, settingsWereRead},
    {"settings values", checkSettingsValues, settingsWereRead},
    {"pictures", checkPictures},
    {"count logs", checkLogFolder},
    {"LIMS", checkLims},
    {"bench", checkRunningBench},
    {"counter", checkCounter},
};

// ---- the command ------------------------------------------------------------------------------

const char* const kCheckUsage =
    "usage: orvane-admin check [--json] [--counter-wait SECONDS]\n"
    "Checks what the bench needs: its installation file, settings.txt, the button pictures,\n"
    "the count-log folder, the LIMS, a bench already running, and the counter (asked for\n"
    "remote mode and released). Run it as the bench's user. One line per item, OK, WARN or\n"
    "FAIL with a hint; exit 0 when nothing failed, 1 otherwise.\n"
    "  --json                  the same as a JSON document\n"
    "  --counter-wait SECONDS  how long the counter has to answer (0.1 to 60, default 3)\n";

// Help is answered first, so "--help" wins over any other word, even one that would be refused.
int checkCommand(const QStringList& args, QTextStream& out, QTextStream& err) {
    const QString usage = QString::fromLatin1(kCheckUsage);
    if (asksForHelp(args))
        return showUsage(out, usage);
    bool json = false;
    int waitMs = 3000;
    // Options may come in any order; a repeated --counter-wait keeps the last value.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--json")) {
            json = true;
        } else if (args.at(i) == QLatin1String("--counter-wait")) {
            bool ok = false;
            const double seconds = args.value(++i).toDouble(&ok);
            if (!ok || seconds < 0.1 || seconds > 60)
                return refuseUsage(err, usage,
                                   QStringLiteral("--counter-wait takes 0.1 to 60 seconds"));
            // Example: 2.5 seconds gives 2500 ms.
            waitMs = int(seconds * 1000);
        } else {
            return refuseUsage(err, usage,
                               QStringLiteral("unknown option or argument '%1'").arg(args.at(i)));
        }
    }

    CheckState state;
    state.waitMs = waitMs;
    QList<CheckLine> lines;
    // A check whose applies returns false prints no line and is not counted. The checks run in
    // table order on one shared state.
    for (const Check& check : kChecks)
        if (!check.applies || check.applies(state))
            lines.append({QLatin1String(check.name), check.run(state)});

    bool failed = false;
    // Indexed by Level: 0 Ok, 1 Warn, 2 Fail.
    int counts[3] = {0, 0, 0};
    for (const CheckLine& line : lines) {
        failed = failed || line.verdict.level == Level::Fail;
        ++counts[int(line.verdict.level)];
    }
    if (json) {
        QJsonArray items;
        for (const CheckLine& line : lines)
            items.append(QJsonObject{{QStringLiteral("item"), line.item},
                                     {QStringLiteral("status"), levelWord(line.verdict.level)},
                                     {QStringLiteral("detail"), line.verdict.detail},
                                     {QStringLiteral("hint"), line.verdict.hint}});
        // The overall status is only FAIL or OK; warnings change neither it nor the exit code.
        const QJsonObject report{
            {QStringLiteral("status"), failed ? QStringLiteral("FAIL") : QStringLiteral("OK")},
            {QStringLiteral("items"), items}};
        out << QJsonDocument(report).toJson(QJsonDocument::Indented);
    } else {
        for (const CheckLine& line : lines) {
            // Fixed-width columns: leftJustified pads but never cuts, so a longer item name shifts
            // the detail to the right.
            out << levelWord(line.verdict.level).leftJustified(5) << line.item.leftJustified(17)
                << line.verdict.detail;
            if (!line.verdict.hint.isEmpty())
                out << " -- " << line.verdict.hint;
            out << "\n";
        }
        out << counts[int(Level::Ok)] << " OK, " << counts[int(Level::Warn)] << " WARN, "
            << counts[int(Level::Fail)] << " FAIL\n";
    }
    // Exit 1 when any line failed, 0 otherwise, in both output forms.
    return failed ? 1 : 0;
}

} // namespace

// Forwards to checkCommand, which is kept in the unnamed namespace with the checks it runs.
int runCheckCommand(const QStringList& args, QTextStream& out, QTextStream& err) {
    return checkCommand(args, out, err);
}
