// orvane-lims-load: simulated benches against the training LIMS server, each with its own
// kept-open ODBC connection and the bench's own statements, with faults on the link and at the
// server; prints the statement times and checks the LIMS afterwards for lost, doubled and
// unacknowledged writes.
//
// Exit status: 0 every check passed, 1 a check found a fault or the server died, 2 the run
// could not be set up (options, server, LIMS file). Never a timing.

#include "LimsFile.h"
#include "LoadOptions.h"
#include "LoadRun.h"
#include "ServerLogin.h"
#include "seams/ToolCommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// Read only when neither --start-server nor --password-stdin is given, so the password never has
// to pass through the command line.
constexpr const char* kPasswordVariable = "ORVANE_LOAD_PASSWORD";

// Every failure before the run goes through here: the message goes to standard error and main
// returns its 2 as the set-up exit status, before any server is started or any bench is created.
int usage(const QString& text) {
    std::fprintf(stderr, "orvane-lims-load: %s\n", text.toLocal8Bit().constData());
    return 2;
}

// FreeTDS's driver named by its library, so that no odbcinst.ini registration is needed; its
// registered name when the library is elsewhere.
QString defaultDriver() {
    // The paths are tried in order and the first existing one wins; when none exists, the driver
    // is named "FreeTDS", which the ODBC manager must then resolve itself.
    for (const char* candidate :
         {"/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so",
          "/usr/lib/aarch64-linux-gnu/odbc/libtdsodbc.so", "/usr/lib/odbc/libtdsodbc.so"}) {
        if (QFileInfo::exists(QString::fromLatin1(candidate)))
            return QString::fromLatin1(candidate);
    }
    return QStringLiteral("FreeTDS");
}

// Takes whole decimal numbers only, with both bounds inclusive, and writes value only on success:
// readInt("0", 1, 20, &n) and readInt("abc", 1, 20, &n) both return false and leave n unchanged.
bool readInt(const QString& text, int low, int high, int* value) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high)
        return false;
    *value = v;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-lims-load"));
    ::signal(SIGPIPE, SIG_IGN);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated benches against the training LIMS server (orvane-lims-server), with link "
        "cuts and server faults; prints statement times and checks the LIMS afterwards.\n"
        "The password comes from the environment variable ORVANE_LOAD_PASSWORD or, with "
        "--password-stdin, from standard input; never from the command line."));
    // The option is registered on the parser and also returned, so main can test it later with
    // isSet and value. It takes a value only when a value name is given; without one it is a plain
    // flag, as with --password-stdin, --start-server and --prepare.
    const auto option = [&](const char* name, const char* text, const char* value = nullptr) {
        QCommandLineOption o(QString::fromLatin1(name), QString::fromLatin1(text));
        if (value)
            o.setValueName(QString::fromLatin1(value));
        parser.addOption(o);
        return o;
    };
    const auto benchesOpt = option("benches", "Simulated benches (default 20).", "n");
    const auto paceOpt = option("pace",
                                "1 = a real bench, one sample a minute; 10 = one every 6 s; "
                                "0 or max = full speed (default 1).",
                                "factor");
    const auto durationOpt = option("duration", "How long: 20s, 3m, 500ms (default 60s).", "time");
    const auto perRackOpt =
        option("samples-per-rack", "Samples a bench works before it releases the rack (10).", "n");
    const auto seedOpt = option("seed", "Seed of the benches' choices and the cuts (1).", "n");
    const auto labelOpt = option("label", "Title of the figures block.", "text");
    const auto graceOpt = option("grace",
                                 "After the duration, how long the benches may take to finish "
                                 "before the LIMS counts as not answering (60s).",
                                 "time");
    const auto serverOpt = option("server", "Address of the LIMS server (127.0.0.1).", "address");
    const auto portOpt = option("port", "Its port (1433).", "port");
    const auto userOpt = option("user", "The login name.", "name");
    const auto passwordStdinOpt =
        option("password-stdin", "Read the password from standard input.");
    const auto driverOpt = option(
        "driver", "The ODBC driver: a registered name or a library (FreeTDS's library).", "name");
    const auto databaseOpt = option("database",
                                    "The embedded LIMS file behind the server: the benches' "
                                    "technicians are added to it, and it is checked after the run.",
                                    "file");
    const auto startOpt =
        option("start-server", "Start orvane-lims-server on --database with a fresh login of "
                               "its own, and stop it at the end.");
    const auto programOpt =
        option("server-program", "The server program (default: beside this one).", "file");
    const auto seedLimsOpt = option("seed-lims",
                                    "Seed a fresh laboratory into --database first (destroys "
                                    "what it holds): the demo plus N outstanding counts.",
                                    "N");
    const auto prepareOpt =
        option("prepare", "Only add the benches' technicians to --database (for a "
                          "server started by hand), then end.");
    const auto controlOpt =
        option("control", "The server's control file (--fault-schedule).", "file");
    const auto scheduleOpt = option(
        "fault-schedule",
        "Server faults by time, e.g. \"5s:delay_ms=200;10s:drop_after_rows=0;12s:\".", "steps");
    const auto cutOpt = option("cut",
                               "Cut the benches' links: before-request, before-answer, "
                               "during-answer or mixed.",
                               "kind");
    const auto cutOnOpt = option("cut-on",
                                 "Statements to cut: save, add, delete, get, put, history, load, "
                                 "list, outstanding, any; comma-separated (any).",
                                 "list");
    const auto cutProbabilityOpt =
        option("cut-probability", "Chance that a matching statement is cut (1).", "p");
    const auto cutTimesOpt =
        option("cut-times", "At most this many cuts per kind and statement (no limit).", "n");
    // A non-negative status ends main at once with that status; only a negative one lets option
    // checking go on.
    if (const int status = parseToolCommandLine(parser, QStringLiteral("orvane-lims-load"));
        status >= 0)
        return status;

    // Each option that is not set keeps the value LoadConfig starts with; the checks below replace
    // that value only with one that has passed.
    limsload::LoadConfig config;
    if (parser.isSet(benchesOpt) &&
        !readInt(parser.value(benchesOpt), 1, limsload::kMaxBenches, &config.benches))
        return usage(QStringLiteral("--benches takes 1 to %1").arg(limsload::kMaxBenches));
    if (parser.isSet(paceOpt)) {
        const std::optional<double> pace = limsload::parsePace(parser.value(paceOpt));
        if (!pace)
            return usage(QStringLiteral("--pace takes a factor or max"));
        config.pace = *pace;
    }
    // A duration must be above zero. The grace below is only refused when it cannot be read, so a
    // grace of zero milliseconds passes.
    if (parser.isSet(durationOpt)) {
        const std::optional<qint64> ms = limsload::parseMilliseconds(parser.value(durationOpt));
        if (!ms || *ms <= 0)
            return usage(QStringLiteral("cannot read the duration"));
        config.durationMs = *ms;
    }
    if (parser.isSet(graceOpt)) {
        const std::optional<qint64> ms = limsload::parseMilliseconds(parser.value(graceOpt));
        if (!ms)
            return usage(QStringLiteral("cannot read the grace time"));
        config.graceMs = *ms;
    }
    if (parser.isSet(perRackOpt) &&
        !readInt(parser.value(perRackOpt), 1, 1000, &config.samplesPerRack))
        return usage(QStringLiteral("--samples-per-rack takes 1 to 1000"));
    // toUInt fails on a sign or any non-digit text, so "-1" is refused here rather than wrapped
    // around to a large value.
    if (parser.isSet(seedOpt)) {
        bool ok = false;
        config.seed = parser.value(seedOpt).toUInt(&ok);
        if (!ok)
            return usage(QStringLiteral("--seed takes a number"));
    }
    // Read without isSet, so the label is empty when the option is not given.
    config.label = parser.value(labelOpt);
    if (parser.isSet(serverOpt))
        config.host = parser.value(serverOpt);
    if (parser.isSet(portOpt)) {
        int port = 0;
        if (!readInt(parser.value(portOpt), 1, 65535, &port))
            return usage(QStringLiteral("--port takes 1 to 65535"));
        // The range check above keeps the value within quint16, so this cast keeps every port from
        // 1 to 65535 as given.
        config.port = quint16(port);
    }
    config.driver = parser.isSet(driverOpt) ? parser.value(driverOpt) : defaultDriver();
    config.database = parser.value(databaseOpt);
    config.startServer = parser.isSet(startOpt);
    config.serverProgram = parser.value(programOpt);
    // Ranges from 0 to 10000000 outstanding counts. It is accepted only together with
    // --start-server, because seeding replaces the whole contents of the file.
    if (parser.isSet(seedLimsOpt)) {
        if (!readInt(parser.value(seedLimsOpt), 0, 10000000, &config.seedScale))
            return usage(QStringLiteral("--seed-lims takes a number of outstanding counts"));
        if (!config.startServer)
            return usage(QStringLiteral("--seed-lims only with --start-server: a running server "
                                        "must not have its file replaced"));
    }
    // Checked before --prepare is handled, because --prepare writes into the database file and has
    // nothing to write to without it.
    if ((config.startServer || parser.isSet(prepareOpt)) && config.database.isEmpty())
        return usage(QStringLiteral("--start-server and --prepare need --database"));

    // --prepare adds the technicians of config.benches benches and ends with 0, before the login,
    // schedule and cut options are read, so it needs no user or password; a failure to add them
    // still ends with 2.
    if (parser.isSet(prepareOpt)) {
        QString error;
        if (!limsload::addBenchEmployees(config.database, config.benches, &error))
            return usage(error);
        std::printf("the technicians of %d benches are in %s\n", config.benches,
                    config.database.toLocal8Bit().constData());
        return 0;
    }

    // With --start-server, the user, password and control file given on the command line are never
    // read.
    if (!config.startServer) {
        config.user = parser.value(userOpt);
        if (config.user.isEmpty())
            return usage(QStringLiteral("--user is needed (or --start-server)"));
        // The password is read from exactly one source: standard input with --password-stdin,
        // otherwise the environment variable. An empty result from either one is refused.
        config.password = parser.isSet(passwordStdinOpt)
                              ? serverlogin::readPasswordLine()
                              : QString::fromLocal8Bit(qgetenv(kPasswordVariable));
        if (config.password.isEmpty())
            return usage(QStringLiteral("no password: set %1 or use --password-stdin")
                             .arg(QLatin1String(kPasswordVariable)));
        config.controlFile = parser.value(controlOpt);
    }

    // The schedule is parsed before the control file is required, so a malformed schedule reports
    // its own parse error first. Both the parsed steps and the text as given are kept in the
    // config.
    if (parser.isSet(scheduleOpt)) {
        QString error;
        const auto steps = limsload::parseFaultSchedule(parser.value(scheduleOpt), &error);
        if (!steps)
            return usage(error);
        // Faults are switched through the server's control file; a server started by this tool
        // needs no --control here.
        if (!config.startServer && config.controlFile.isEmpty())
            return usage(QStringLiteral("--fault-schedule needs the server's --control file (or "
                                        "--start-server)"));
        config.faults = *steps;
        config.faultText = parser.value(scheduleOpt);
    }

    if (parser.isSet(cutOpt)) {
        const auto kinds = limsload::parseCutKinds(parser.value(cutOpt));
        if (!kinds)
            return usage(QStringLiteral("--cut takes before-request, before-answer, "
                                        "during-answer or mixed"));
        config.cutKinds = *kinds;
        config.cutText = parser.value(cutOpt);
        // Without --cut-on every statement kind is a target, by the text "any". That default text
        // is parsed like a given one.
        config.cutTargetText =
            parser.isSet(cutOnOpt) ? parser.value(cutOnOpt) : QStringLiteral("any");
        QString error;
        const auto targets = limsload::parseCutTargets(config.cutTargetText, &error);
        if (!targets)
            return usage(error);
        config.cutTargets = *targets;
        if (parser.isSet(cutProbabilityOpt)) {
            bool ok = false;
            config.cutProbability = parser.value(cutProbabilityOpt).toDouble(&ok);
            // Both ends are allowed: 0 cuts no matching statement and 1, the value stated in the
            // help text, cuts every one of them.
            if (!ok || config.cutProbability < 0 || config.cutProbability > 1)
                return usage(QStringLiteral("--cut-probability takes 0 to 1"));
        }
        // Ranges from 0 to 1000000 cuts per kind and statement; the help text describes no limit
        // as the default when the option is absent.
        if (parser.isSet(cutTimesOpt) &&
            !readInt(parser.value(cutTimesOpt), 0, 1000000, &config.cutTimes))
            return usage(QStringLiteral("--cut-times takes a number"));
    } else if (parser.isSet(cutOnOpt) || parser.isSet(cutProbabilityOpt) ||
               parser.isSet(cutTimesOpt)) {
        // Refused rather than ignored: without --cut no link is cut, so these settings would have
        // nothing to act on.
        return usage(QStringLiteral("--cut-on, --cut-probability and --cut-times go with --cut"));
    }

    // The run's own result becomes the exit status; by the header's rule that is 0 when every
    // check passed, 1 on a fault found, and 2 when set-up failed.
    return limsload::runLoad(config);
}
