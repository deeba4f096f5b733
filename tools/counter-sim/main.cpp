// orvane-counter-sim: answers on a pseudo-terminal like the particle counter does.
//
//   "REMOTE+" -> "!REMOTE+"          enters remote mode
//   "REMOTE-" -> "!REMOTE-"          leaves remote mode (a count in progress is dropped)
//   "S"       -> "!S", then after the count time one "!LPR1" report
//   "H"       -> "!H"                halts a count in progress
// Commands end with CR (LF is accepted too); "S" and "H" are answered only in remote mode.
// Answers and reports end with CR LF. The device path is printed on the first line of stdout.
// With --mute nothing is ever answered.
// Line faults for tests: a noise line or binary garbage before each report, noise on the
// report's own line, bursts of the same report, a report nobody asked for right after
// "!REMOTE+", a halt that does not stop the count, and a counter that runs a count of its own
// for every "S" however many are under way. Every report states the count time as its
// duration (field 1), as a counter does: stored reports and a file's lines too, when theirs is
// a duration.

#include "counter/CounterReport.h"
#include "counter/ReferenceReports.h"
#include "iso/IsoCoding.h"
#include "seams/ToolCommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// Set by the signal handler and read by the main loop and send(); volatile sig_atomic_t is the
// type a handler may write.
volatile std::sig_atomic_t g_stop = 0;

void onStopSignal(int) {
    g_stop = 1;
}

using Clock = std::chrono::steady_clock;

// One simulated counter, driven from the master side of the pseudo-terminal that main opens; main
// fills the settings from the options before the loop starts.
struct Simulator {
    int master = -1;
    bool remote = false;
    bool echo = true;
    bool mute = false;
    bool verbose = false;
    double countSeconds = 3.0;
    // -1 turns the unplug fault off; any other value is the number of report characters sent
    // before the simulator ends.
    qint64 unplugAfter = -1;
    QByteArray noiseLine;
    QByteArray lineNoise;
    int garbageBytes = 0;
    // How many reports each finished count sends; 1 is a normal counter.
    int burst = 1;
    bool earlyReport = false;
    bool ignoreHalt = false;
    bool countPerStart = false;
    // State of the garbage generator; it persists across reports, so every report gets different
    // bytes but a run repeats exactly.
    quint32 garbageSeed = 1;
    // When the counts under way report, earliest first.
    std::deque<Clock::time_point> countsDue;
    // Bytes of the command being received, kept between reads until a CR or LF ends it.
    QByteArray line;
    // Set by main; each call yields the next report line, without its line end.
    std::function<QString()> nextReport;

    // Trimmed so the CR LF of an answer does not break the verbose output into extra lines.
    void log(const char* direction, const QByteArray& text) const {
        if (verbose)
            std::fprintf(stderr, "%s %s\n", direction, text.trimmed().constData());
    }

    // Writes everything or gives up after a second of a full line (nobody reading).
    bool send(const QByteArray& bytes) {
        log(">>", bytes);
        qsizetype done = 0;
        while (done < bytes.size() && !g_stop) {
            const ssize_t n = ::write(master, bytes.constData() + done, bytes.size() - done);
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // The master is non-blocking, so a full line buffer gives EAGAIN; wait up to a second
            // for room before giving up.
            if (n < 0 && errno == EAGAIN) {
                pollfd pfd{master, POLLOUT, 0};
                if (::poll(&pfd, 1, 1000) > 0)
                    continue;
            }
            // A write of zero bytes also ends here, so the loop cannot spin.
            return false; // no reader on the line (EIO): the text is lost, as on a real cable
        }
        return true;
    }

    void answer(const char* text) { send(QByteArray(text) + "\r\n"); }

    // Handles one complete command line; with --mute it is still logged but nothing changes and
    // nothing is answered.
    void command(const QByteArray& received) {
        log("<<", received);
        if (mute)
            return;
        // Trimmed, so spaces around a command word are accepted; unknown words get no answer.
        const QByteArray word = received.trimmed();
        if (word == "REMOTE+") {
            remote = true;
            answer("!REMOTE+");
            // The early report is sent at once and is not one of countsDue, so it does not replace
            // a count started later.
            if (earlyReport)
                send(nextReport().toLatin1() + "\r\n");
        } else if (word == "REMOTE-") {
            remote = false;
            // Leaving remote mode drops every pending count, so no report follows.
            countsDue.clear();
            answer("!REMOTE-");
        } else if (word == "S" && remote) {
            if (echo)
                answer("!S");
            // One count at a time restarts it; a counter with a count per start keeps the
            // earlier ones running.
            if (!countPerStart)
                countsDue.clear();
            // Due time is now plus the count time in whole milliseconds: 2.5 s gives 2500 ms,
            // 0.0004 s gives 0 and reports on the next loop pass. Every push adds the same delay
            // to a later now, so countsDue stays in due order.
            countsDue.push_back(Clock::now() +
                                std::chrono::milliseconds(qint64(countSeconds * 1000)));
        } else if (word == "H" && remote) {
            // With --ignore-halt the pending counts stay and still report, though "!H" is
            // answered.
            if (!ignoreHalt)
                countsDue.clear();
            answer("!H");
        }
    }

    // Bytes of every value but with commas and line ends among them, as a line in trouble
    // delivers; the same seed gives the same bytes.
    QByteArray garbage() {
        // A linear congruential step per byte; the top eight bits of the state pick the byte. A
        // pick divisible by 16 becomes a comma, else one divisible by 29 becomes CR: pick 0 gives
        // ',', 29 and 58 give CR, 65 gives 'A'. A pick of 10 passes through as a raw LF.
        QByteArray bytes(garbageBytes, '\0');
        for (char& byte : bytes) {
            garbageSeed = garbageSeed * 1664525u + 1013904223u;
            const quint32 pick = garbageSeed >> 24;
            byte = pick % 16 == 0 ? ',' : pick % 29 == 0 ? '\r' : char(pick);
        }
        return bytes;
    }

    // Returns false when the simulator is to end (the unplug fault).
    bool sendReport() {
        // Called only when reportDue() is true, so countsDue is not empty here.
        countsDue.pop_front();
        if (garbageBytes > 0)
            send(garbage());
        if (!noiseLine.isEmpty())
            send(noiseLine + "\r\n");
        // The line noise sits on the report's own line, before the report text.
        const QByteArray report = lineNoise + nextReport().toLatin1() + "\r\n";
        // The cut counts the line noise and the CR LF too; a value at or beyond the whole length
        // sends the full report as usual. With unplugAfter 10 and a 60-character line, 10
        // characters go out, then the simulator ends.
        if (unplugAfter >= 0 && unplugAfter < report.size()) {
            // Give the partial report time to reach the reader (a line at 9600 baud would
            // take longer still), then vanish like a pulled adapter.
            send(report.left(unplugAfter));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // False makes the main loop stop, which then closes the device and removes the link
            // and path file.
            return false;
        }
        send(report);
        // Each extra report calls nextReport again: the next line of a fixed list, or the same
        // counts with a new time. Extras get the line noise but no garbage or noise line.
        for (int extra = 1; extra < burst; ++extra)
            send(lineNoise + nextReport().toLatin1() + "\r\n");
        return true;
    }

    // CR, LF and CR LF each end one command, since an empty line is skipped. Bytes past 256 are
    // dropped and the cut line is still handled when its end arrives.
    void receive(const char* data, ssize_t size) {
        for (ssize_t i = 0; i < size; ++i) {
            const char ch = data[i];
            if (ch == '\r' || ch == '\n') {
                if (!line.isEmpty())
                    command(line);
                line.clear();
            } else if (line.size() < 256) {
                line.append(ch);
            }
        }
    }

    // Only the front needs checking because countsDue is kept in due order.
    bool reportDue() const { return !countsDue.empty() && Clock::now() >= countsDue.front(); }

    // Wakes the poll when the earliest count is due, but at least every 500 ms: 1200 ms left gives
    // 500, an overdue count gives 0.
    int pollTimeoutMs() const {
        if (countsDue.empty())
            return 500;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(countsDue.front() - Clock::now());
        return int(std::max<qint64>(0, std::min<qint64>(left.count(), 500)));
    }
};

// Every option error ends the tool with status 2.
int fail(const QString& message) {
    QTextStream(stderr) << "orvane-counter-sim: " << message << "\n";
    return 2;
}

// "18/16/13" gives {18, 16, 13}; anything but three slash-separated integers fails, and the range
// is left to countsForCodes.
bool parseCodes(const QString& text, int codes[3]) {
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        codes[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-counter-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A particle counter on a pseudo-terminal. Prints the device path."));
    const QCommandLineOption countsOpt(
        QStringLiteral("counts"),
        QStringLiteral("Fixed cumulative counts of the 2,5,15,25,50,100 um channels."),
        QStringLiteral("c2,c5,c15,c25,c50,c100"));
    const QCommandLineOption volumeOpt(QStringLiteral("volume"),
                                       QStringLiteral("Sampled volume in mL (default 20)."),
                                       QStringLiteral("mL"), QStringLiteral("20"));
    const QCommandLineOption codeOpt(QStringLiteral("code"),
                                     QStringLiteral("Counts that give this 2/5/15 um code."),
                                     QStringLiteral("a/b/c"));
    const QCommandLineOption reportsOpt(QStringLiteral("reports"),
                                        QStringLiteral("Report lines from a file, sent in turn."),
                                        QStringLiteral("file"));
    const QCommandLineOption referenceOpt(
        QStringLiteral("reference"),
        QStringLiteral("The stored reference report of a code (\"16/11\"), or \"all\" in turn."),
        QStringLiteral("code|all"));
    const QCommandLineOption invalidOpt(QStringLiteral("invalid"),
                                        QStringLiteral("Reports with all counts 0."));
    const QCommandLineOption isoFieldOpt(
        QStringLiteral("iso-field"),
        QStringLiteral("The counter's own code field: none, two (5/15 um) or three (2/5/15 um)."),
        QStringLiteral("none|two|three"), QStringLiteral("none"));
    const QCommandLineOption labelOpt(QStringLiteral("label"),
                                      QStringLiteral("Sample label of the report."),
                                      QStringLiteral("text"), QStringLiteral("CHECK"));
    const QCommandLineOption countTimeOpt(QStringLiteral("count-time"),
                                          QStringLiteral("Seconds from \"S\" to the report (3)."),
                                          QStringLiteral("seconds"), QStringLiteral("3"));
    const QCommandLineOption noEchoOpt(QStringLiteral("no-echo"),
                                       QStringLiteral("Do not answer \"S\" with \"!S\"."));
    const QCommandLineOption muteOpt(
        QStringLiteral("mute"),
        QStringLiteral("Never answer anything (a counter switched off or left in local mode)."));
    const QCommandLineOption pathFileOpt(QStringLiteral("path-file"),
                                         QStringLiteral("Also write the device path to this file."),
                                         QStringLiteral("file"));
    const QCommandLineOption linkOpt(
        QStringLiteral("link"),
        QStringLiteral("Make a symbolic link to the device (a stable COMM_PORT value)."),
        QStringLiteral("path"));
    const QCommandLineOption unplugOpt(
        QStringLiteral("unplug-after"),
        QStringLiteral("Fault: send only this many characters of the report, then vanish."),
        QStringLiteral("chars"));
    const QCommandLineOption noiseOpt(
        QStringLiteral("noise"),
        QStringLiteral("Fault: send this line (CR LF after it) before each report."),
        QStringLiteral("text"));
    const QCommandLineOption lineNoiseOpt(
        QStringLiteral("line-noise"),
        QStringLiteral("Fault: put this text before \"!LPR1\" on the report's own line."),
        QStringLiteral("text"));
    const QCommandLineOption garbageOpt(
        QStringLiteral("garbage"),
        QStringLiteral("Fault: send this many bytes of binary garbage before each report."),
        QStringLiteral("bytes"));
    const QCommandLineOption burstOpt(
        QStringLiteral("burst"),
        QStringLiteral("Fault: send each report this many times in a row (the next reports of "
                       "the list, or the same counts)."),
        QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption earlyOpt(
        QStringLiteral("early-report"),
        QStringLiteral("Fault: send a report right after \"!REMOTE+\", before any \"S\"."));
    const QCommandLineOption ignoreHaltOpt(
        QStringLiteral("ignore-halt"),
        QStringLiteral("Fault: answer \"H\" but go on counting; the report comes anyway."));
    const QCommandLineOption countPerStartOpt(
        QStringLiteral("count-per-start"),
        QStringLiteral("Fault: every \"S\" starts a count of its own, reported after the count "
                       "time, however many are under way (with --ignore-halt: a halted count "
                       "still reports while the next runs)."));
    const QCommandLineOption verboseOpt(QStringLiteral("verbose"),
                                        QStringLiteral("Show the traffic on stderr."));
    parser.addOptions({countsOpt,    volumeOpt,       codeOpt,  reportsOpt,   referenceOpt,
                       invalidOpt,   isoFieldOpt,     labelOpt, countTimeOpt, noEchoOpt,
                       muteOpt,      pathFileOpt,     linkOpt,  unplugOpt,    noiseOpt,
                       lineNoiseOpt, garbageOpt,      burstOpt, earlyOpt,     ignoreHaltOpt,
                       verboseOpt,   countPerStartOpt});
    // A negative status means go on; any other status ends the program with it.
    if (const int status = parseToolCommandLine(parser, QStringLiteral("orvane-counter-sim"));
        status >= 0)
        return status;

    Simulator sim;
    sim.echo = !parser.isSet(noEchoOpt);
    sim.mute = parser.isSet(muteOpt);
    sim.verbose = parser.isSet(verboseOpt);
    bool ok = false;
    // Zero is accepted: each count then reports on the next pass of the loop.
    sim.countSeconds = parser.value(countTimeOpt).toDouble(&ok);
    if (!ok || sim.countSeconds < 0)
        return fail(QStringLiteral("--count-time must be a number of seconds"));
    if (parser.isSet(unplugOpt)) {
        sim.unplugAfter = parser.value(unplugOpt).toLongLong(&ok);
        if (!ok || sim.unplugAfter < 0)
            return fail(QStringLiteral("--unplug-after must be a number of characters"));
    }

    sim.noiseLine = parser.value(noiseOpt).toLatin1();
    sim.lineNoise = parser.value(lineNoiseOpt).toLatin1();
    sim.earlyReport = parser.isSet(earlyOpt);
    sim.ignoreHalt = parser.isSet(ignoreHaltOpt);
    sim.countPerStart = parser.isSet(countPerStartOpt);
    if (parser.isSet(garbageOpt)) {
        sim.garbageBytes = parser.value(garbageOpt).toInt(&ok);
        // 1 << 20 is 1048576, the cap the message names.
        if (!ok || sim.garbageBytes < 0 || sim.garbageBytes > 1 << 20)
            return fail(QStringLiteral("--garbage must be a number of bytes up to 1048576"));
    }
    sim.burst = parser.value(burstOpt).toInt(&ok);
    if (!ok || sim.burst < 1 || sim.burst > 100)
        return fail(QStringLiteral("--burst must be a number from 1 to 100"));

    // At most one source of report content; none leaves the default counts below.
    const int scenarios = int(parser.isSet(countsOpt)) + int(parser.isSet(codeOpt)) +
                          int(parser.isSet(reportsOpt)) + int(parser.isSet(referenceOpt)) +
                          int(parser.isSet(invalidOpt));
    if (scenarios > 1)
        return fail(
            QStringLiteral("choose one of --counts, --code, --reports, --reference, --invalid"));

    const QString isoField = parser.value(isoFieldOpt);
    if (isoField != QLatin1String("none") && isoField != QLatin1String("two") &&
        isoField != QLatin1String("three"))
        return fail(QStringLiteral("--iso-field is none, two or three"));
    // The volume feeds the report and the code calculations alike.
    const int volume = parser.value(volumeOpt).toInt(&ok);
    if (!ok || volume < 1)
        return fail(QStringLiteral("--volume must be a whole number of mL, at least 1"));

    // What the counter reports. The default is the counts of the stored check report.
    CounterReportContent content;
    content.counts = {4446, 908, 51, 13, 0, 0};
    content.volume = volume;
    content.label = parser.value(labelOpt);
    // The duration field states the count time, as a counter's report does.
    content.duration = formatCountDuration(sim.countSeconds);
    QStringList fixedReports;
    if (parser.isSet(countsOpt)) {
        const QStringList parts = parser.value(countsOpt).split(QLatin1Char(','));
        if (parts.size() != 6)
            return fail(QStringLiteral("--counts takes six counts"));
        for (int i = 0; i < 6; ++i) {
            content.counts[i] = parts[i].trimmed().toLongLong(&ok);
            if (!ok || content.counts[i] < 0)
                return fail(QStringLiteral("--counts takes whole numbers"));
        }
    } else if (parser.isSet(codeOpt)) {
        int codes[3];
        // Malformed text or codes that countsForCodes cannot realize both end as nullopt and one
        // message.
        const auto counts = parseCodes(parser.value(codeOpt), codes)
                                ? countsForCodes(codes[0], codes[1], codes[2], volume)
                                : std::nullopt;
        if (!counts)
            return fail(QStringLiteral("--code takes three codes 7 to 25, largest first"));
        content.counts = *counts;
    } else if (parser.isSet(invalidOpt)) {
        content.counts = {0, 0, 0, 0, 0, 0};
    } else if (parser.isSet(reportsOpt)) {
        QFile file(parser.value(reportsOpt));
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read %1").arg(file.fileName()));
        while (!file.atEnd()) {
            // readLine keeps the line end, so CR and LF are stripped; blank lines are skipped.
            QString report = QString::fromLatin1(file.readLine());
            while (report.endsWith(QLatin1Char('\n')) || report.endsWith(QLatin1Char('\r')))
                report.chop(1);
            if (!report.isEmpty())
                fixedReports << report;
        }
        if (fixedReports.isEmpty())
            return fail(QStringLiteral("%1 holds no report").arg(file.fileName()));
    } else if (parser.isSet(referenceOpt)) {
        const QString code = parser.value(referenceOpt);
        if (code == QLatin1String("all")) {
            fixedReports = Reference_Reports();
        } else {
            // The code's position in Iso_Code_List picks the report at the same position in
            // Reference_Reports.
            const qsizetype index = Iso_Code_List().indexOf(code);
            if (index < 0)
                return fail(QStringLiteral("no reference report for %1; the codes are: %2")
                                .arg(code, Iso_Code_List().join(QLatin1Char(' '))));
            fixedReports << Reference_Reports().at(index);
        }
    }
    // The code field is worked out from the final counts; it matters only for generated reports,
    // since fixed ones are sent as read.
    if (isoField != QLatin1String("none"))
        content.isoField =
            counterIsoField(content.counts, volume, isoField == QLatin1String("two"));

    // Cycles through the list: with three reports the calls use 0, 1, 2, 0, and so on.
    int nextFixed = 0;
    const QString countDuration = formatCountDuration(sim.countSeconds);
    // Captures main's locals by reference; they outlive every call because the loop runs inside
    // main.
    sim.nextReport = [&]() {
        if (!fixedReports.isEmpty()) {
            QStringList fields =
                fixedReports.at(nextFixed++ % fixedReports.size()).split(QLatin1Char(','));
            // Field 1 is replaced only when it parses as a duration, so a line whose second field
            // is something else goes out unchanged.
            if (fields.size() > 1 && parseCountDuration(fields[1]))
                fields[1] = countDuration;
            return fields.join(QLatin1Char(','));
        }
        // A generated report is timestamped when it is sent.
        content.when = QDateTime::currentDateTime();
        return formatCounterReport(content);
    };

    // The pseudo-terminal, raw, so that CR and LF pass unchanged.
    sim.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    // grantpt and unlockpt are needed before the slave device can be opened by the bench.
    if (sim.master < 0 || ::grantpt(sim.master) != 0 || ::unlockpt(sim.master) != 0)
        return fail(QStringLiteral("cannot open a pseudo-terminal"));
    const char* slaveName = ::ptsname(sim.master);
    if (!slaveName)
        return fail(QStringLiteral("cannot name the pseudo-terminal"));
    const QString devicePath = QString::fromLocal8Bit(slaveName);
    termios tio{};
    // Raw mode, so no CR or LF translation or echo happens on the line; if the attributes cannot
    // be read, the defaults stay.
    if (::tcgetattr(sim.master, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, B9600);
        ::cfsetospeed(&tio, B9600);
        ::tcsetattr(sim.master, TCSANOW, &tio);
    }

    // No SA_RESTART flag; the handler only sets g_stop, and the loop checks it right after poll
    // returns.
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    QString linkPath;
    if (parser.isSet(linkOpt)) {
        linkPath = parser.value(linkOpt);
        const QFileInfo existing(linkPath);
        // A real file is never replaced; an old link is removed first, and a failed unlink is
        // harmless when there is none.
        if (existing.exists() && !existing.isSymLink())
            return fail(QStringLiteral("%1 exists and is not a link").arg(linkPath));
        ::unlink(QFile::encodeName(linkPath).constData());
        if (::symlink(slaveName, QFile::encodeName(linkPath).constData()) != 0)
            return fail(QStringLiteral("cannot create the link %1").arg(linkPath));
    }
    QString pathFile;
    if (parser.isSet(pathFileOpt)) {
        // Written beside and renamed, so a reader never sees half a path.
        pathFile = parser.value(pathFileOpt);
        QFile file(pathFile + QStringLiteral(".tmp"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(devicePath.toLocal8Bit() + '\n') < 0)
            return fail(QStringLiteral("cannot write %1").arg(pathFile));
        file.close();
        // QFile::rename does not overwrite an existing file, so the old one is removed first.
        QFile::remove(pathFile);
        if (!file.rename(pathFile))
            return fail(QStringLiteral("cannot write %1").arg(pathFile));
    }
    // Flushed at once so a parent reading a pipe gets the path before any traffic.
    std::printf("%s\n", slaveName);
    std::fflush(stdout);

    // Until the bench opens the device, and after it closes it, the master reports a hang-up;
    // the simulator then waits a little and looks again, so it serves every re-open.
    bool running = true;
    char buffer[512];
    while (running && !g_stop) {
        pollfd pfd{sim.master, POLLIN, 0};
        // The timeout follows the pending counts, so reports go out on time even when nothing is
        // received.
        const int ready = ::poll(&pfd, 1, sim.pollTimeoutMs());
        if (g_stop)
            break;
        if (ready > 0 && (pfd.revents & POLLIN)) {
            const ssize_t n = ::read(sim.master, buffer, sizeof buffer);
            if (n > 0)
                sim.receive(buffer, n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                sim.line.clear();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        } else if (ready > 0) {
            sim.line.clear();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Sends every report already due, several at once when counts overlap, until one ends the
        // run.
        while (running && sim.reportDue())
            running = sim.sendReport();
    }

    ::close(sim.master);
    // The link and path file are removed on exit so nothing points at a device that no longer
    // exists.
    if (!linkPath.isEmpty())
        ::unlink(QFile::encodeName(linkPath).constData());
    if (!pathFile.isEmpty())
        QFile::remove(pathFile);
    return 0;
}
