/*
 * Runs a particle-count bench: the bath positions shown on screen, the LIMS statements that put
 * samples in and take them out, the counter link, and the count and check logs. Load reads the
 * settings, opens the counter's port, rebuilds the bath from the LIMS batch and reads recent check
 * records, while Timer1_Timer moves each position from SHAKE through a countdown to START. A click
 * on a position (img_bath_Click) either settles an unsaved count or picks a check, a flush or the
 * sample. Run_Sample then runs the counter window through m_runner, logs what else arrived, and
 * passes the report to process_data, which shows and saves a sample's count or judges a check or
 * flush against its limits. Disk work goes through LogWriter and is waited for with the context's
 * waiter, and every visible change is announced through changed.
 */
#include "bath/TestBench.h"

#include "bath/CheckRecords.h"
#include "bath/CountLogs.h"
#include "bath/LogWriter.h"
#include "counter/CounterLink.h"
#include "counter/CounterReport.h"
#include "db/Database.h"
#include "db/DebugLog.h"
#include "db/LimsAnswer.h"
#include "db/LimsValue.h"
#include "db/SqlText.h"
#include "employee/Employee.h"
#include "iso/IsoCoding.h"
#include "racks/Rack.h"
#include "results/Batch.h"
#include "results/PrtCount.h"
#include "seams/AppContext.h"
#include "seams/BenchWaiter.h"
#include "seams/Dialogs.h"
#include "seams/Messages.h"
#include "settings/BenchStation.h"
#include "settings/SoftwareSettings.h"

#include <QDir>
#include <algorithm>
#include <cstdlib>

namespace {

// Only the task is upper-cased, so word must be given in capitals: "check" matches "CHECK", but
// isTask(t, "check") never matches.
bool isTask(const QString& task, const char* word) {
    return task.toUpper() == QLatin1String(word);
}

// The rack description a bath row names in its EXTRA text ("RD=<desc>RID=<id>").
QString rackFromExtra(const QString& extra) {
    // Example: "RD=Rack 7 RID=42" gives rd 0 and rid 10, so mid(3, 7) is "Rack 7 ", trimmed to
    // "Rack 7". Without "RID=" the rest of the text is taken, and without "RD=" the result is
    // empty.
    const qsizetype rd = extra.indexOf(QLatin1String("RD="));
    if (rd < 0)
        return QString();
    // "RID=" is searched for only after "RD=", so an earlier "RID=" cannot cut the description.
    const qsizetype rid = extra.indexOf(QLatin1String("RID="), rd + 3);
    return extra.mid(rd + 3, rid < 0 ? -1 : rid - rd - 3).trimmed();
}

// The record as a log line: the line ends the counter sent around it (after the start echo,
// and the report's own CR) would otherwise split one record over several log lines.
QString logLine(const QString& record) {
    // Only leading and trailing CR and LF are removed, and line ends inside the record stay. A
    // record made only of line ends becomes empty, which writeLog then skips.
    qsizetype first = 0;
    qsizetype last = record.size();
    auto isLineEnd = [](QChar c) {
        return c == QLatin1Char('\r') || c == QLatin1Char('\n');
    };
    while (first < last && isLineEnd(record.at(first)))
        ++first;
    while (last > first && isLineEnd(record.at(last - 1)))
        --last;
    return record.mid(first, last - first);
}

} // namespace

TestBench::TestBench(AppContext& ctx, Rack& rack, Employee& employee, PrtCount& prtCount,
                     Batch& batch, BenchStation& station, CounterLink& link)
    : m_ctx(ctx), m_rack(rack), m_employee(employee), m_prtCount(prtCount), m_batch(batch),
      m_station(station), m_link(link), m_linkReceiver(std::make_unique<QObject>()),
      m_logs(std::make_unique<LogWriter>(
          [&ctx] { Show_Alert(ctx, QString::fromLatin1(kLogFileError)); })) {
    // The bath always has kBathPositions slots. h0 holds the last shown code string at 0 and the
    // seven per-ml counts at 1 to 7.
    bath.resize(kBathPositions);
    h0 = QStringList(8, QString());
    // A report that comes between counts (a count left running, a counter that ignores the
    // halt) is logged when it arrives; while a counter window is open it is the window's.
    QObject::connect(&m_link, &CounterLink::strayReport, m_linkReceiver.get(),
                     [this](const QString& record) {
                         if (!m_countWindowOpen)
                             writeLog(kActiveLogFile, record);
                     });
    // The position reads COUNTING from RUN until the report or STOP, not while the window
    // only waits for RUN.
    QObject::connect(&m_link, &CounterLink::countingChanged, m_linkReceiver.get(),
                     [this](bool counting) {
                         // m_countedPosition is -1 outside Run_Sample's window and for a check or
                         // flush, so counting states that arrive then change no slot.
                         if (!m_countWindowOpen || !validIndex(m_countedPosition))
                             return;
                         bath[m_countedPosition].counting = counting;
                         if (changed)
                             changed();
                     });
}

TestBench::~TestBench() = default;

// "retest" is returned for RETEST in any case and with any surrounding blanks, and "normal" for
// everything else, including an empty priority.
QString BathSlot::pictureStateFor(const QString& priority) {
    return priority.trimmed().toUpper() == QLatin1String("RETEST") ? QStringLiteral("retest")
                                                                   : QStringLiteral("normal");
}

void TestBench::prepareCounts() {
    // The function-local static runs this block once per process, however many benches call
    // prepareCounts. Every result is discarded, so its only effect is that each of these routines
    // has run once before the first real count.
    static const bool prepared = [] {
        // A report as the counter sends one: its fields go through every pattern a count uses.
        const QString report = QStringLiteral(
            "!S\r\n!LPR1,00:00:28.76,BP,RP,GP,LP,8,C,2.00,5.00,15.00,25.00,50.00,100.00,100.00,"
            "100.00,4446,908,51,13,0,0,0,0,20.00,03/26/04,12:05:03,LAB.TECH,01100601,SAMPLE,,,\r");
        const CodedRecord coded = codeCounterRecord(report, false, true);
        parseCountDuration(coded.fields.value(1));
        SqlNumber(QStringLiteral("1"));
        PendingCounts(QString()).path(QStringLiteral("01100601"));
        // The pending file's text and the log's path and line, with their date formats.
        PendingCount count;
        count.labNumber = QStringLiteral("01100601");
        count.countedAt = QDateTime::currentDateTime();
        PendingCounts::encode(count);
        countLogPath(QString::fromLatin1(kActiveLogFile), QDir::tempPath());
        countLogBytes(logLine(coded.record));
        return true;
    }();
    Q_UNUSED(prepared);
    // Unlike the block above, the log writer is started on every call.
    m_logs->start();
}

// The wait lasts at most the waiter's limit. The writer's failures are reported whichever way the
// wait ends, and the caller decides what a wait that did not finish means.
WaitEnd TestBench::waitForDisk() {
    const std::shared_ptr<Awaitable> written = m_logs->written();
    Waiter& waiter = m_ctx.waiter();
    const WaitEnd end = waiter.wait(*written, QStringLiteral("Writing the count log…"),
                                    waiter.bounds().limit, m_logs->hangs());
    m_logs->reportFailures();
    return end;
}

bool TestBench::waitForLogs() {
    // A disk already given up on is not waited for again before every count.
    if (m_logs->hangs()) {
        m_logs->reportFailures();
        return false;
    }
    const WaitEnd end = waitForDisk();
    if (end == WaitEnd::Finished)
        return true;
    // Run out, it is the technician's to know, once; stopped by hand, they know.
    m_logs->gaveUp(end == WaitEnd::OutOfTime);
    return false;
}

// The read runs on the log writer, and the waiter shows words while it runs. A true result is the
// only sign that the closure finished, so the caller uses its output only then.
bool TestBench::readOnDisk(const QString& words, std::function<void()> read) {
    m_logs->perform(std::move(read));
    const BenchWaiter::Words saying(m_ctx.waiter(), words);
    const WaitEnd end = waitForDisk();
    if (end != WaitEnd::Finished)
        m_logs->gaveUp(end == WaitEnd::OutOfTime);
    return end == WaitEnd::Finished;
}

std::optional<CheckOverview> TestBench::readCheckOverview(const QDateTime& from,
                                                          const QDateTime& to) {
    // The overview is shared, and the closure takes copies of the folder, settings and time,
    // because a read that runs out of time may still finish on the writer after this method has
    // returned.
    auto overview = std::make_shared<CheckOverview>();
    const bool read =
        readOnDisk(QStringLiteral("Reading the check record…"),
                   [overview, folder = logFolder, settings = pc, from, to, now = m_ctx.now()] {
                       *overview = checkOverview(folder, settings, from, to, now);
                   });
    if (!read)
        return std::nullopt;
    return *overview;
}

// m_pending changes at once, with a second count for the same lab replacing the first, while the
// file is written later on the writer. The returned store reads kept = false until the writer has
// run, so a caller waits (waitForDisk) before trusting it.
std::shared_ptr<const PendingStore> TestBench::keepPending(const PendingCount& count) {
    m_pending.insert(count.labNumber, count);
    auto stored = std::make_shared<PendingStore>();
    m_logs->perform([files = PendingCounts(logFolder), count, stored] {
        QString why;
        const bool kept = files.store(count, &why);
        if (!kept)
            qCWarning(lcLims).noquote()
                << "The count of sample" << count.labNumber << "could not be kept on disk:" << why;
        // Read once the writer is done (the wait on it orders the two threads).
        stored->why = why;
        stored->kept = kept;
    });
    return stored;
}

void TestBench::writeLog(const char* fileName, const QString& record) {
    const QString line = logLine(record);
    // Nothing is logged in debug mode, and an empty line is never logged.
    if (m_ctx.debugMode() || line.isEmpty())
        return;
    m_logs->append(countLogPath(QString::fromLatin1(fileName), logFolder), countLogBytes(line),
                   m_ctx.sharedFiles());
}

// SqlQuoted quotes the laboratory code and the trimmed lab number, so neither is pasted into the
// statement unquoted.
QString TestBench::historyStatement(const QString& labNumber) {
    return QStringLiteral("exec labrack.dbo.get_pc_history ") + SqlQuoted(kLabCode) +
           QStringLiteral(", ") + SqlQuoted(labNumber.trimmed());
}

QString TestBench::oldestRackStatement() {
    return QStringLiteral("exec labrack.dbo.Get_PC_Bath_OldestRack @labcode = ") +
           SqlQuoted(kLabCode);
}

QString TestBench::addStatement(const QString& labNumber, const QString& rackDesc,
                                const QString& rackId, int empNum, int position,
                                const QString& instrumentId) {
    // Bath slots count from 0, and the LIMS positions from 1, so slot 3 is sent as @position = 4.
    // The "RD=...RID=..." text is the form rackFromExtra reads back on reload.
    return QStringLiteral("exec labrack.dbo.set_PC_Bath ") + QStringLiteral("@sampleId = ") +
           SqlQuoted(labNumber) + QStringLiteral(", ") + QStringLiteral("@extra = ") +
           SqlQuoted(QStringLiteral("RD=") + rackDesc.trimmed() + QStringLiteral("RID=") +
                     rackId.trimmed()) +
           QStringLiteral(", ") + QStringLiteral("@empNum = ") + QString::number(empNum) +
           QStringLiteral(", ") + QStringLiteral("@position = ") + QString::number(position + 1) +
           QStringLiteral(", ") + QStringLiteral("@instrumentId = ") +
           SqlQuoted(instrumentId.trimmed()) + QStringLiteral(", ") +
           QStringLiteral("@action = 'ADD', ") + QStringLiteral("@test = 0");
}

// Deleting needs only the sample and its position. @extra is sent as null and no instrument is
// sent.
QString TestBench::removeStatement(const QString& labNumber, int empNum, int position) {
    return QStringLiteral("exec labrack.dbo.set_PC_Bath ") + QStringLiteral("@sampleId = ") +
           SqlQuoted(labNumber.trimmed()) + QStringLiteral(", ") +
           QStringLiteral("@extra = null, ") + QStringLiteral("@empNum = ") +
           QString::number(empNum) + QStringLiteral(", ") + QStringLiteral("@position = ") +
           QString::number(position + 1) + QStringLiteral(", ") +
           QStringLiteral("@action = 'DELETE', ") + QStringLiteral("@test = 0");
}

void TestBench::Load_PC_Settings() {
    QStringList problems;
    // Every settings problem is shown in one alert, one problem per line.
    pc = ::Load_PC_Settings(m_rack.Settings, &problems);
    if (!problems.isEmpty())
        Show_Alert(m_ctx, problems.join(QLatin1Char('\n')));
    // With the counter at SAMPLES_BETWEEN_CHECKS, Flush_Required's first branch makes the next
    // count a check.
    SamplesSinceCheck = pc.SAMPLES_BETWEEN_CHECKS;
}

void TestBench::Load() {
    m_employee.Station = QStringLiteral("PARTICLE COUNT");
    m_station.Test_Group = QStringLiteral("PrtCount");
    Load_PC_Settings();
    // The counter's line is read for the whole session from here on.
    m_link.openFor(Setting_Value(m_rack.Settings, QStringLiteral("COMM_PORT")).value_or(QString()));
    LastTask = QStringLiteral("IDLE");
    // Slots are reset before reloadBath, so only what the LIMS reports now ends up in the bath.
    for (BathSlot& position : bath)
        position = BathSlot{};
    reloadBath();
    SamplesSinceCheck = pc.SAMPLES_BETWEEN_CHECKS;
    // Right after the reset above, this always shows "0", meaning a check is due.
    lbl_CountDown = QString::number(pc.SAMPLES_BETWEEN_CHECKS - SamplesSinceCheck);
    auto checks = std::make_shared<std::vector<CheckRecord>>();
    // If the read does not finish, m_checks keeps what it held before, and the notices below come
    // from that.
    if (readOnDisk(QStringLiteral("Reading the check record…"),
                   [checks, folder = logFolder, since = m_ctx.now().addDays(-kCheckChartDays)] {
                       *checks = readCheckRecords(folder, since).records;
                   }))
        m_checks = *checks;
    checkNotices = checkNoticeTexts();
    if (changed)
        changed();
}

QStringList TestBench::checkNoticeTexts() const {
    QStringList texts;
    for (const CheckFinding& finding : checkFindings(m_checks, pc, m_ctx.now()))
        texts << finding.message;
    return texts;
}

void TestBench::noteCheck(bool passed, const QString& record) {
    CheckRecord check;
    if (!readCheckLine(record, passed, check))
        return;
    // The check was counted just now, whatever a counter with its clock off wrote into it.
    const QDateTime now = m_ctx.now();
    // Example: the counter stamps 02:00 and the bench clock says 05:00, so the gap is 10800 s,
    // more than 3600, and the check is dated 05:00. A drift under an hour is kept as the counter
    // wrote it.
    if (std::abs(check.when.secsTo(now)) > 3600)
        check.when = now;
    m_checks.push_back(check);
    const QDateTime from = now.addDays(-kCheckChartDays);
    // Trimming stops at the first check inside the chart window, so only leading entries older
    // than kCheckChartDays are dropped.
    while (!m_checks.empty() && m_checks.front().when < from)
        m_checks.erase(m_checks.begin());
    checkNotices = checkNoticeTexts();
}

bool TestBench::takeSample(int index, const QString& sampleId, const QString& status) {
    const bool accepted = Process_Sample(index, sampleId, status);
    if (changed)
        changed();
    return accepted;
}

bool TestBench::Process_Sample(int index, const QString& sampleId, const QString& sStatus) {
    // An empty id starts nothing. Any other id turns the timer on, even when its status (DONE or
    // empty) then refuses the sample.
    if (sampleId.isEmpty())
        return false;
    timerEnabled = true;
    if (setTimerEnabled)
        setTimerEnabled(true);
    if (sStatus == QLatin1String("DONE") || sStatus.isEmpty())
        return false;
    return Bath_Add_Sample(sampleId, false, index);
}

void TestBench::showLimsMessage(const QString& sql) {
    ResultSet rs = m_ctx.db().Get_Recordset(sql, true);
    // Only a refusal is shown, and the caller gets no result, so the caller goes on whatever the
    // LIMS answered.
    if (!rs.atEnd()) {
        const LimsAnswer answer = readLimsAnswer(rs);
        if (answer.refused())
            Show_Alert(m_ctx, answer.message);
    }
    rs.close();
}

bool TestBench::limsAccepts(const QString& sql) {
    // Shows a failed statement's error text itself.
    StatementOutcome outcome = m_ctx.db().runStatement(sql, true);
    // Errors count only when Check_DB_Errors reports some, and no rows at all mean the statement
    // was accepted.
    if (!outcome.errors.isEmpty() && m_ctx.db().Check_DB_Errors(outcome.errors, false) > 0)
        return false;
    ResultSet& rs = outcome.rows;
    if (rs.atEnd())
        return true;
    const LimsAnswer answer = readLimsAnswer(rs);
    rs.close();
    if (answer.refused()) {
        Show_Alert(m_ctx, answer.message);
        return false;
    }
    return true;
}

bool TestBench::Bath_Add_Sample(const QString& labNumber, bool startUp, int position,
                                const QString& startUpPriority, const QString& startUpRack,
                                int startUpRun) {
    if (!validIndex(position))
        return false;
    const QString lab = labNumber.trimmed();
    // A lab number already in any slot is refused without a message. Captions carry a trailing
    // blank, so both sides are trimmed before comparing.
    for (const BathSlot& occupied : bath) {
        if (occupied.woCaption.trimmed() == lab)
            return false;
    }
    // A second ADD for a taken position would take its sample off the screen while the LIMS
    // keeps it in the bath.
    if (!bath.at(position).isFree()) {
        Show_Alert(m_ctx, QStringLiteral("Bath position ") + QString::number(position + 1) +
                              QStringLiteral(" already holds sample ") +
                              bath.at(position).labNumber() +
                              QStringLiteral("; choose a free position."));
        return false;
    }

    Rack& rack = m_rack;
    if (!startUp) {
        // Other racks whose samples stand in the bath; the rack being worked on does not count.
        QStringList racks{rack.Rack_Desc.trimmed()};
        int otherRacks = 0;
        for (const BathSlot& occupied : bath) {
            if (occupied.isFree())
                continue;
            const QString desc = occupied.rackDesc.trimmed();
            if (desc.isEmpty() || racks.contains(desc))
                continue;
            racks.append(desc);
            ++otherRacks;
        }
        if (otherRacks > pc.MAX_RACKS_IN_BATH) {
            Show_Alert(m_ctx, QStringLiteral("Maximum of ") +
                                  QString::number(pc.MAX_RACKS_IN_BATH).trimmed() +
                                  QStringLiteral(" racks are allowed in the bath at any time"));
            return false;
        }
    }
    if (m_ctx.debugMode())
        pc.SAMPLE_BATH_TIME = 7;

    BathSlot& target = bath[position];
    const BenchWaiter::Words words(m_ctx.waiter(),
                                   QStringLiteral("Putting sample %1 into the bath…").arg(lab));
    // Captions come from the history: "Not Entered " for a NOT_ENTERED status, "No Hist " when
    // there are no rows, otherwise the ISO text with colours from its ISO_5 and ISO_15 values.
    ResultSet history = m_ctx.db().Get_Recordset(historyStatement(lab), true);
    if (!history.atEnd()) {
        if (history.text(QStringLiteral("STATUS")).trimmed() == QLatin1String("NOT_ENTERED")) {
            target.isoCaption = QStringLiteral("Not Entered ");
        } else {
            target.isoCaption = history.text(QStringLiteral("ISO")) + QLatin1Char(' ');
            const HistoryColours colours = historyColours(
                history.text(QStringLiteral("ISO_5")), history.text(QStringLiteral("ISO_15")), pc);
            target.isoBack = colours.back;
            target.isoText = colours.text;
        }
    } else {
        target.isoCaption = QStringLiteral("No Hist ");
    }
    history.close();
    // At start-up the rack named in the LIMS row is used when there is one. Otherwise the current
    // rack is used.
    target.rackDesc = startUp && !startUpRack.isEmpty() ? startUpRack : rack.Rack_Desc;

    // A sample the LIMS did not take into its bath is not shown there: the LIMS would not know
    // where its count came from.
    if (!startUp &&
        !limsAccepts(addStatement(labNumber, rack.Rack_Desc, rack.Rack_id, m_employee.Emp_Num,
                                  position, m_station.Instrument_Id))) {
        // A refused ADD also clears the history captions set above.
        target = BathSlot{};
        if (changed)
            changed();
        return false;
    }

    if (startUp) {
        target.priority = startUpPriority.trimmed();
        target.runNo = startUpRun;
    } else if (const RackPositions* rackPosition = rack.Pos(position + 1)) {
        target.priority = rackPosition->Priority.trimmed();
        // The run number is kept only when the rack position really holds this lab number.
        // Otherwise it is 0, meaning not known.
        target.runNo = rackPosition->Sample_Desc.trimmed() == lab ? rackPosition->Run_No : 0;
    }
    const QDateTime now = m_ctx.now();
    target.woCaption = lab + QLatin1Char(' ');
    target.entryTime = now;
    // endTime is entryTime plus SAMPLE_BATH_TIME seconds, and Timer1_Timer counts down to it.
    target.endTime = now.addSecs(pc.SAMPLE_BATH_TIME);
    target.inBathCaption.clear();
    target.pictureState = BathSlot::pictureStateFor(target.priority);
    target.bathTag = QString::number(position);
    refreshBathDisplay();
    return true;
}

void TestBench::Bath_Remove_Sample(int position) {
    if (!validIndex(position))
        return;
    BathSlot& target = bath[position];
    const BenchWaiter::Words words(
        m_ctx.waiter(),
        QStringLiteral("Taking sample %1 out of the bath…").arg(target.woCaption.trimmed()));
    // The slot is cleared whatever the LIMS answers, and a refusal is only shown.
    showLimsMessage(removeStatement(target.woCaption, m_employee.Emp_Num, position));
    target = BathSlot{};
    if (changed)
        changed();
}

QString TestBench::Get_Oldest_Rack(bool showErrors) {
    ResultSet rs = m_ctx.db().Get_Recordset(oldestRackStatement(), showErrors);
    // No row gives an empty name, which refreshBathDisplay reads as no oldest rack.
    const QString oldest = rs.atEnd() ? QString() : rs.text(QStringLiteral("RACK_DESC"));
    rs.close();
    // lbl_rackName is what refreshBathDisplay reuses when it must not ask the LIMS.
    lbl_rackName = oldest;
    return oldest;
}

void TestBench::reloadBath() {
    const BenchWaiter::Words words(m_ctx.waiter(),
                                   QStringLiteral("Loading the bath content from the LIMS…"));
    Get_Oldest_Rack();
    Batch& batch = m_batch;
    ResultSet rows = batch.Get_Batch_Samples(batch.Batch_Id, m_station.Instrument_Id, kLabCode,
                                             m_station.Test_Group);
    // The batch is padded with empty samples up to one per bath position.
    while (batch.Sample.size() < kBathPositions)
        batch.Add_New_Batch_Sample(QVariant(), QVariant(), QVariant(), QString(), QVariant(),
                                   QVariant(), QVariant(), QVariant(), QVariant(), QVariant());
    for (rows.moveFirst(); !rows.atEnd(); rows.moveNext()) {
        // A row with an error is no sample; an ERROR that is no number is read as none here.
        if (readLimsAnswer(rows).error.value_or(0) > 0)
            continue;
        const QString sample = rows.text(QStringLiteral("SAMPLE_ID")).trimmed();
        bool numeric = false;
        // POSITION counts from 1, so "3" becomes slot 2. A POSITION that is not a number is
        // skipped, rather than read as slot -1.
        const int position = rows.text(QStringLiteral("POSITION")).trimmed().toInt(&numeric) - 1;
        if (sample.isEmpty() || !numeric)
            continue;
        const QString priority = rows.text(QStringLiteral("PRIORITY"));
        // A second row for a taken position must not take the first sample out of the bath.
        if (validIndex(position) && !bath.at(position).isFree() &&
            bath.at(position).labNumber() != sample) {
            Show_Alert(m_ctx, QStringLiteral("Bath position ") + QString::number(position + 1) +
                                  QStringLiteral(" already holds sample ") +
                                  bath.at(position).labNumber() + QStringLiteral("; sample ") +
                                  sample + QStringLiteral(" is not shown."));
            continue;
        }
        // Bath_Add_Sample refuses positions outside the bath. For such a position
        // Bath_Remove_Sample below returns at once.
        if (Bath_Add_Sample(sample, true, position, priority,
                            rackFromExtra(rows.text(QStringLiteral("EXTRA"))),
                            limsInt(rows.value(QStringLiteral("RUN_NO"))).value_or(0))) {
            BathSlot& placed = bath[position];
            // A sample that was already in the bath can be counted at once, and looks as a
            // sample whose bath time is over does.
            placed.inBathCaption = QStringLiteral("START");
            placed.pictureState = QStringLiteral("ready");
            placed.bathTag = QString::number(position);
        } else {
            Bath_Remove_Sample(position);
        }
    }
    rows.close();
    // Pending counts are restored only once the bath holds the LIMS rows.
    restorePending();
    if (changed)
        changed();
}

void TestBench::Timer1_Timer() {
    if (m_ctx.debugMode()) {
        pc.SAMPLE_SHAKE_TIME = 2;
        pc.SAMPLE_BATH_TIME = 7;
    }
    const QDateTime now = m_ctx.now();
    bool anyChange = false;
    // Free slots (no endTime), slots already at START or READY, and slots holding an unsaved count
    // are left alone. Example in debug mode, with shake 2 s and bath 7 s: SHAKE for seconds 0 to
    // 1, then "5" down to "1", then START at 7 s.
    for (BathSlot& position : bath) {
        const QString before = position.inBathCaption;
        if (before == QLatin1String("START") || before == QLatin1String("READY") ||
            !position.endTime.isValid() || position.unsaved)
            continue;
        if (position.endTime.secsTo(now) >= 0) {
            position.inBathCaption = QStringLiteral("START");
            position.pictureState = QStringLiteral("ready");
        } else if (now < position.entryTime.addSecs(pc.SAMPLE_SHAKE_TIME)) {
            position.inBathCaption = QStringLiteral("SHAKE");
        } else {
            position.inBathCaption = QString::number(now.secsTo(position.endTime));
        }
        anyChange = anyChange || position.inBathCaption != before;
    }
    // changed fires only when some caption actually moved.
    if (anyChange && changed)
        changed();
}

bool TestBench::History_Check(int index) const {
    const QString history = validIndex(index) ? bath.at(index).isoCaption : QString();
    // The comparison is between the last code string shown (h0[0]) and the slot's history. A bad
    // index compares against an empty history.
    return ::History_Check(h0.value(0), history, pc);
}

bool TestBench::Flush_Required(int index) {
    const int n = SamplesSinceCheck;
    const int total = pc.SAMPLES_BETWEEN_CHECKS;
    // Example with SAMPLES_BETWEEN_CHECKS 10: n = 10 makes a check, or a flush if the history
    // check fails; n = 11 or -1 makes a flush; n = 4 is a flush only when the history check fails.
    if (n == total) {
        const bool historyPassed = History_Check(index);
        run.Current_Task = QStringLiteral("CHECK");
        if (!historyPassed) {
            run.Current_Task = QStringLiteral("FLUSH");
            return true;
        }
        return false;
    }
    if (n < 0 || n > total) {
        run.Current_Task = QStringLiteral("FLUSH");
        return true;
    }
    if (!History_Check(index)) {
        run.Current_Task = QStringLiteral("FLUSH");
        return true;
    }
    return false;
}

void TestBench::img_bath_Click(int index) {
    run.Current_Task.clear();
    run.Diluted = false;
    if (!validIndex(index) || bath.at(index).isFree())
        return;
    m_ctx.touch();
    // A count not saved is settled before the position is counted again.
    if (bath.at(index).unsaved) {
        resolveUnsaved(index);
        return;
    }
    if (!Flush_Required(index)) {
        if (run.Current_Task != QLatin1String("CHECK")) {
            BathPosition = index;
            run.Current_Task = bath.at(index).labNumber();
        } else {
            // A check counts no bath position, so Run_Sample gets -1 and the counted slot stays
            // untouched.
            index = -1;
        }
    }
    Run_Sample(index);
}

void TestBench::Run_Sample(int& index) {
    const QString task = run.Current_Task;
    // Each pass of the loop starts again from countBefore, so a rerun does not add a second sample
    // toward the next check.
    const int countBefore = SamplesSinceCheck;
    PrtCount& record = m_prtCount;
    checkPassed = false;
    do {
        // The task is set back every pass, so a check that failed and was turned into RERUN is
        // counted again as the original task.
        run.Current_Task = task;
        record.saveOk = false;
        run.RerunRequired = false;
        m_limsOutOfReach = false;
        // The last count's log lines are on disk before the next count starts.
        waitForLogs();

        // The bath shows which position is being counted, from RUN to its report or STOP.
        const int counted = validIndex(index) && bath.at(index).labNumber() == task ? index : -1;
        m_countedPosition = counted;
        m_countWindowOpen = true;
        const ActionOutcome outcome =
            m_runner ? m_runner->runAction(task, index, run) : ActionOutcome{};
        m_countWindowOpen = false;
        m_countedPosition = -1;
        // A counting flag left on by a missing STOP is cleared here, so the slot does not stay
        // shown as counting.
        if (validIndex(counted) && bath.at(counted).counting) {
            bath[counted].counting = false;
            if (changed)
                changed();
        }
        countTime = m_ctx.now();
        CurrentIndex = index;
        // Nothing the counter sent is lost, but a report no count asked for is never judged.
        for (const QString& stray : outcome.strayReports)
            writeLog(kActiveLogFile, stray);
        if (!outcome.staleReports.isEmpty())
            Show_Alert(m_ctx, QString::fromLatin1(kCountFromBeforeMessage));
        // The counts are multiplied by what the window showed, never by an earlier window.
        run.Diluted = outcome.diluted;

        if (outcome.Result_Action == QLatin1String("REMOVE")) {
            // A report taken before the sample was removed is not judged, but it is logged.
            if (!outcome.Counter_Data.isEmpty())
                writeLog(kActiveLogFile, outcome.Counter_Data);
            for (const QString& late : outcome.lateReports)
                writeLog(kActiveLogFile, late);
            // Removal acts on BathPosition, the slot the click chose, not on index.
            index = BathPosition;
            Bath_Remove_Sample(index);
            refreshBathDisplay();
            run.Current_Task.clear();
            break;
        }
        if (outcome.Result_Action != QLatin1String("COUNT")) {
            run.Current_Task.clear();
            break;
        }
        if (!outcome.Counter_Data.isEmpty())
            process_data(outcome.Counter_Data);
        // The log keeps the order the counter sent its reports in.
        for (const QString& late : outcome.lateReports)
            writeLog(kActiveLogFile, late);

        // The loop ends here unless a rerun is wanted. When the LIMS was just out of reach, the
        // display is refreshed without asking it again.
        if (run.Current_Task != QLatin1String("RERUN") && !run.RerunRequired) {
            if (record.saveOk)
                refreshOutstanding();
            refreshBathDisplay(!m_limsOutOfReach);
            break;
        }
        // Only for a sample task (one SqlNumber accepts) does Redo_Sample decide whether the rerun
        // stays wanted.
        if (SqlNumber(run.Current_Task) && run.RerunRequired) {
            run.RerunRequired = record.Redo_Sample(run.Current_Task, m_employee.Full_name);
            if (run.RerunRequired)
                noteRerun(positionOf(run.Current_Task));
        }
        SamplesSinceCheck = countBefore;
    } while (run.RerunRequired);

    // Only a check that passed its limits starts a new check interval: after an unreadable
    // or abandoned check the next count is a check again.
    if (checkPassed && pc.SAMPLES_BETWEEN_CHECKS - SamplesSinceCheck <= 0)
        SamplesSinceCheck = 0;
    lbl_CountDown = QString::number(pc.SAMPLES_BETWEEN_CHECKS - SamplesSinceCheck);
    if (changed)
        changed();
}

void TestBench::showResultRow(const QString& task, const CodedRecord& coded) {
    const QString& codeString = coded.codeString;
    const std::array<std::int64_t, 7>& perMl = coded.perMl;
    h0 = QStringList(8, QString());
    lbl_woHdr = task;
    h0[0] = codeString;
    // Cleanliness classes are worked out only from valid counts. Otherwise they are cleared.
    classes = coded.countsValid ? cleanlinessClasses(coded.rawCounts, coded.volume)
                                : CleanlinessClasses{};
    std::array<double, 7> values{};
    for (int i = 0; i < 7; ++i) {
        h0[i + 1] = QString::number(perMl[i]);
        values[i] = double(perMl[i]);
    }
    if (showHistogram)
        showHistogram(codeString, values);
    if (changed)
        changed();
}

void TestBench::process_data(const QString& counterData) {
    run.RerunRequired = false;
    const QString task = run.Current_Task;
    const bool checkOrFlush = isTask(task, "CHECK") || isTask(task, "FLUSH");
    // The dilution flag comes from this window (set in Run_Sample), not from an earlier one.
    const CodedRecord coded = codeCounterRecord(counterData, run.Diluted, !checkOrFlush);

    // The record is logged before it is judged, so even an invalid or unreadable count is kept in
    // the log.
    writeLog(kActiveLogFile, coded.record);
    if (const std::optional<double> seconds = parseCountDuration(coded.fields.value(1)))
        run.lastTestDuration = *seconds;

    if (isTask(task, "CHECK"))
        LastTask = QStringLiteral("CHECK");
    else if (isTask(task, "FLUSH"))
        LastTask = QStringLiteral("FLUSH");

    switch (coded.verdict()) {
    case CountVerdict::InvalidCount:
        Show_Alert(m_ctx, QString::fromLatin1(kInvalidCountMessage));
        // An invalid count asks for a rerun, while an unreadable record does not.
        run.RerunRequired = true;
        return;
    case CountVerdict::Unreadable:
        Show_Alert(m_ctx, QString::fromLatin1(kUnreadableRecordMessage));
        return;
    case CountVerdict::Usable:
        break;
    }

    if (!checkOrFlush) {
        // The count is on screen (result row, histogram) before it is saved and before the
        // technician is asked about a rerun.
        showResultRow(task, coded);
        // A SINGLE count is shown but never saved, and it does not count toward the next check.
        if (!isTask(task, "SINGLE")) {
            PrtCount& record = m_prtCount;
            const auto& raw = coded.rawCounts;
            if (m_ctx.debugMode()) {
                // Debug mode saves directly, with no pending file. Only the first six raw counts
                // are passed, followed by 0.0 and an empty string.
                record.Save_Results(task, m_employee.Emp_Num, double(coded.volume), double(raw[0]),
                                    double(raw[1]), double(raw[2]), double(raw[3]), double(raw[4]),
                                    double(raw[5]), 0.0, QString());
            } else {
                PendingCount count;
                count.labNumber = task.trimmed();
                count.position = positionOf(task) >= 0 ? positionOf(task) : CurrentIndex;
                count.rackDesc =
                    validIndex(count.position) ? bath.at(count.position).rackDesc : QString();
                count.instrumentId = m_station.Instrument_Id;
                count.empNum = m_employee.Emp_Num;
                count.runNo = validIndex(count.position) ? bath.at(count.position).runNo : 0;
                count.volume = double(coded.volume);
                // Only six raw channels are copied, so counts[6] stays 0.
                for (int i = 0; i < 6; ++i)
                    count.counts[std::size_t(i)] = double(raw[std::size_t(i)]);
                count.codeString = coded.codeString.trimmed();
                count.countedAt = countTime.isValid() ? countTime : m_ctx.now();
                sendCount(count);
            }
            // The rerun question comes only after a successful save. A failed save leaves the
            // sample in the bath with no question asked.
            if (record.saveOk || m_ctx.debugMode()) {
                const QString question = rerunQuestion(CurrentIndex, coded.codeString);
                if (m_ctx.dialogs().yesNo(question, 0, 0) == AnswerYes)
                    run.RerunRequired = true;
                else
                    Bath_Remove_Sample(BathPosition);
            }
            // The sample counts toward the next check even when its save failed.
            ++SamplesSinceCheck;
        }
        return;
    }

    if (!coded.hasCounts)
        return;
    const bool passed =
        Check_Limits(task, int(coded.iso[0]), int(coded.iso[1]), int(coded.iso[2]), pc);
    const bool checkRun = LastTask == QLatin1String("CHECK");
    // Debug checks are not added to the check record.
    if (checkRun && !m_ctx.debugMode())
        noteCheck(passed, coded.record);
    if (passed) {
        if (checkRun)
            writeLog(kStandardPassedLogFile, coded.record);
        // Only a check that passed sets checkPassed. A passed flush leaves it as Run_Sample reset
        // it.
        checkPassed = checkRun;
        LastTask = QStringLiteral("IDLE");
        showResultRow(task, coded);
    } else {
        if (checkRun)
            writeLog(kStandardErrorLogFile, coded.record);
        // A failed check or flush asks for a rerun, and Run_Sample's loop repeats the original
        // task.
        run.Current_Task = QStringLiteral("RERUN");
        run.RerunRequired = true;
        Show_Alert(m_ctx, checkRun ? QStringLiteral("Check sample not within limits!")
                                   : QStringLiteral("Flush count to high!"));
    }
}

void TestBench::refreshBathDisplay(bool showErrors) {
    // Just found out of reach, the LIMS is not asked again (it would only keep the technician
    // waiting once more): the oldest rack stays as last shown.
    const QString oldest = showErrors ? Get_Oldest_Rack(true) : lbl_rackName;
    for (BathSlot& position : bath) {
        // A slot is marked as the oldest rack only when an oldest rack is known and the slot's
        // description equals it exactly.
        position.oldRack = !position.isFree() && !oldest.isEmpty() && position.rackDesc == oldest;
        position.historyMarked =
            !position.isFree() && ::History_Check(h0.value(0), position.isoCaption, pc);
    }
    if (changed)
        changed();
}

void TestBench::refreshOutstanding() {
    ResultSet rs = m_rack.Rack_Outstanding_Tests(false, QStringLiteral("PrtCount"));
    // With no row, the outstanding count reads as 0, and the label is hidden.
    const int count = rs.atEnd() ? 0 : rs.value(QStringLiteral("COUNT")).toInt();
    rs.close();
    activeWoVisible = count > 0;
    lbl_ActiveWo = count > 0 ? QString::number(count) : QString();
    if (changed)
        changed();
}

QString TestBench::rerunQuestion(int index, const QString& codeString) const {
    const QString history = validIndex(index) ? bath.at(index).isoCaption : QString();
    const QString heading = validIndex(index) ? bath.at(index).rackDesc : QString();
    // The question starts with the slot's rack description, then a blank line, then "Current count
    // is [code], history is [iso]". A bad index leaves both the heading and the history empty.
    return heading.trimmed() + QStringLiteral("\n\n") + QStringLiteral("Current count is [") +
           codeString.trimmed() + QStringLiteral("], history is [") + history.trimmed() +
           QStringLiteral("].  Do you want to rerun the sample?");
}
