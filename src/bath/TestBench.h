#pragma once

#include "bath/CheckChart.h"
#include "bath/CheckRecords.h"
#include "bath/PcValidation.h"
#include "bath/PendingCounts.h"
#include "db/Waiting.h"
#include "iso/CleanlinessClasses.h"
#include "racks/RackSession.h"
#include "seams/Palette.h"
#include "settings/LabCode.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class AppContext;
class Batch;
struct BenchStation;
class CounterLink;
struct CodedRecord;
class Employee;
class LogWriter;
class PrtCount;
class Rack;

// The count under way on this bench: what the counter counts, whether the sample must be counted
// again, whether the counter window showed a dilution and how long the last count took. The
// bench keeps it; the counter window gets it as its input and hands the dilution back.
struct CountRun {
    // A lab number, "CHECK", "FLUSH", "SINGLE" or "RERUN".
    QString Current_Task;
    bool RerunRequired = false;
    bool Diluted = false;
    // TEST_DURATION of the last counter report on this bench, in seconds; 0 before the first.
    // The counter action window expects a count to take about as long.
    double lastTestDuration = 0;
};

// What the counter action window handed back after one count.
struct ActionOutcome {
    QString Result_Action; // "COUNT", "REMOVE" or "" (closed)
    QString Counter_Data;  // the report line taken, "" when closed without a count
    // The dilution the window showed when it closed.
    bool diluted = false;
    // Reports the window received without having asked for them: logged, never judged. Those
    // that came before the report taken, and those after it (the rest of a burst).
    QStringList strayReports = {};
    QStringList lateReports = {};
    // Of the strays, those stating a longer count than the window's: counts from before it.
    QStringList staleReports = {};
};

// Shows the counter action window for one thing to count and waits for it. The program shows
// form_Action modally; tests hand back scripted outcomes.
class ActionRunner {
public:
    virtual ~ActionRunner() = default;
    virtual ActionOutcome runAction(const QString& labNumber, int bathIndex,
                                    const CountRun& run) = 0;
};

// One position of the bath, as the test window shows it.
struct BathSlot {
    // lbl_wo: the lab number and one blank ("" when free); its tag, the time it entered.
    QString woCaption;
    QDateTime entryTime;
    // lbl_isoCode: the history code string, "No Hist " or "Not Entered "; its tag, the rack.
    QString isoCaption;
    QString rackDesc;
    Rgb isoBack{91, 101, 110};
    Rgb isoText{255, 255, 255};
    // The history passes against the count on screen (it can be counted without a flush).
    bool historyMarked = false;
    // lbl_inBath: "SHAKE", seconds left, "START", "READY" or "NOT SAVED"; its tag, when the bath
    // time ends.
    QString inBathCaption;
    QDateTime endTime;
    // img_bath: the picture's state word ("idle", "normal", "retest", "ready", "unsaved") and its
    // tag.
    QString pictureState = QStringLiteral("idle");
    QString bathTag;
    QString priority;
    // img_oldRack: the position belongs to the oldest rack in the bath.
    bool oldRack = false;
    // The position's sample is being counted (from RUN to its report or STOP).
    bool counting = false;
    // The run of the particle-count test the sample waits for (0: not known).
    int runNo = 0;
    // A count of the position's sample that the LIMS has not confirmed waits here ("NOT SAVED");
    // touching the position sends it again or discards it.
    bool unsaved = false;

    bool isFree() const { return woCaption.trimmed().isEmpty(); }
    QString labNumber() const { return woCaption.trimmed(); }
    QString picture() const { return QStringLiteral("bttn_bath_") + pictureState + ".gif"; }
    // The picture state of a position holding a sample of this priority.
    static QString pictureStateFor(const QString& priority);
};

// The particle-count bench behind the test window: the bath and its LIMS calls, the bath
// timer, the flush/check decisions, judging counts and the run loop. The window draws this
// state and forwards its clicks and timer ticks here.
class TestBench : public RackBench {
public:
    static constexpr int kBathPositions = 30;
    static constexpr const char* kLabCode = kLaboratoryCode;

    TestBench(AppContext& ctx, Rack& rack, Employee& employee, PrtCount& prtCount, Batch& batch,
              BenchStation& station, CounterLink& link);
    // The session's counter link: opened at Load and read from then on; a report that comes
    // while no counter window is open is logged at once.
    CounterLink& counterLink() { return m_link; }

    // Compiles the patterns a count goes through (report fields, numbers, file names), which
    // are otherwise compiled, machine code and all, by the first count after start-up (once per
    // process), and starts the log writer. The program calls it once the working windows are up.
    void prepareCounts();
    ~TestBench();

    // Seams and notifications.
    void setActionRunner(std::shared_ptr<ActionRunner> runner) { m_runner = std::move(runner); }
    std::function<void(const QString& codeString, const std::array<double, 7>& perMl)>
        showHistogram;
    // Something the window shows has changed.
    std::function<void()> changed;
    // The bath timer is needed (a sample entered the bath).
    std::function<void(bool)> setTimerEnabled;

    // The count under way.
    CountRun run;

    // State the window shows.
    QVector<BathSlot> bath;
    PcSettings pc;
    QString LastTask = QStringLiteral("IDLE");
    int SamplesSinceCheck = 0;
    int CurrentIndex = -1;
    int BathPosition = -1;
    QDateTime countTime;
    QString lbl_CountDown;
    QString lbl_rackName;
    QString lbl_ActiveWo;
    bool activeWoVisible = false;
    QString lbl_woHdr; // element 0 of the result row's header
    QStringList h0;    // the result row: code string and 7 counts per millilitre
    // NAS 1638 and SAE AS4059 classes of the count in the result row, for the histogram
    // window only.
    CleanlinessClasses classes;
    bool timerEnabled = false;
    // Where the count logs go; empty is the program's current folder.
    QString logFolder;
    // The last check count passed its limits (set by process_data, read by the run loop).
    bool checkPassed = false;
    // The check-count trend rules that fire over the last kCheckChartDays days of checks, read
    // at load and followed with every check count; the header shows them.
    QStringList checkNotices;
    // Waits until the count logs' lines of the counts so far are on disk, and shows the
    // message for any line that could not be written. Each count starts with it. The interface
    // keeps turning meanwhile; a disk that does not answer shows in the wait window, whose Stop
    // waiting (or the wait's bound, with the message once) lets the bench go on (false); its
    // lines are written when it answers, and it is not waited for again until then.
    bool waitForLogs();
    // The check record's overview (the check chart window), read from the log folder on the
    // writer thread while the interface waits; nothing when the disk did not answer.
    std::optional<CheckOverview> readCheckOverview(const QDateTime& from, const QDateTime& to);

    // Loading: reads the settings, reloads the bath from the LIMS, first count is a check.
    void Load();
    void Load_PC_Settings();

    bool Process_Sample(int index, const QString& sampleId, const QString& sStatus);
    // A sample of the rack: processed, and the window told.
    bool takeSample(int index, const QString& sampleId, const QString& status) override;
    bool Bath_Add_Sample(const QString& labNumber, bool startUp, int position,
                         const QString& startUpPriority = QString(),
                         const QString& startUpRack = QString(), int startUpRun = 0);
    void Bath_Remove_Sample(int position);
    QString Get_Oldest_Rack(bool showErrors = true);
    void reloadBath();
    void Timer1_Timer();

    bool Flush_Required(int index);
    bool History_Check(int index) const;

    void img_bath_Click(int index);
    void Run_Sample(int& index);
    void process_data(const QString& counterData);

    // showErrors false after the user was just told that the LIMS is out of reach: the refresh
    // would only tell it again, after another wait, so the oldest rack stays as shown.
    void refreshBathDisplay(bool showErrors = true);
    void refreshOutstanding();

    // The counts the LIMS has not confirmed, by lab number. Each also lies in a file beside the
    // count logs until the LIMS holds it, and is shown again on its position after a restart.
    const QHash<QString, PendingCount>& pendingCounts() const { return m_pending; }
    static constexpr const char* kNotSavedCaption = "NOT SAVED";
    // Told once for a counter window that received a count from before its own START.
    static constexpr const char* kCountFromBeforeMessage =
        "The counter sent a count that began before this one (it had counted longer than this "
        "count had run).  It was written to the count log and not taken.";

    // Statement texts.
    static QString historyStatement(const QString& labNumber);
    static QString oldestRackStatement();
    static QString addStatement(const QString& labNumber, const QString& rackDesc,
                                const QString& rackId, int empNum, int position,
                                const QString& instrumentId);
    static QString removeStatement(const QString& labNumber, int empNum, int position);

private:
    void showResultRow(const QString& task, const CodedRecord& coded);
    // Keeps the count on disk, sends its save and, when the LIMS does not confirm it, reads back
    // what the LIMS holds. True when the LIMS holds the count; otherwise the count stays pending
    // on its position and the user is told once.
    bool sendCount(const PendingCount& count);
    // A repeat was inserted for the position's sample: it waits for the new run now.
    void noteRerun(int index);
    // A touch on a position whose count is not saved: send it again or discard it.
    void resolveUnsaved(int index);
    void resendPending(int index, const PendingCount& count);
    // What follows a save the LIMS holds: the rerun question, or the sample leaves the bath.
    void afterResent(int index, const PendingCount& count);
    QString rerunQuestion(int index, const QString& codeString) const;
    void forgetPending(const QString& labNumber);
    void showUnsaved(const QString& labNumber);
    void clearUnsaved(int index);
    // Shows the pending counts kept on disk and in memory again, each read back first.
    void restorePending();
    int positionOf(const QString& labNumber) const;
    void showLimsMessage(const QString& sql);
    // Runs a bath statement; false, after telling the user, when it failed or was refused.
    bool limsAccepts(const QString& sql);
    bool validIndex(int index) const { return index >= 0 && index < bath.size(); }

    void writeLog(const char* fileName, const QString& record);
    // Waits, through the waiter, until everything queued for the disk so far is written.
    WaitEnd waitForDisk();
    // The count is kept in memory and its file queued for the disk.
    // Stores the count's file on the writer thread; what came of it, once the writer is done.
    std::shared_ptr<const PendingStore> keepPending(const PendingCount& count);
    // Runs a read of the log folder on the writer thread, in order with what it writes, while
    // the interface waits with these words; false when the wait was stopped or ran out (the
    // read still ends on its own, into what it captured).
    bool readOnDisk(const QString& words, std::function<void()> read);
    void noteCheck(bool passed, const QString& record);
    QStringList checkNoticeTexts() const;

    AppContext& m_ctx;
    Rack& m_rack;
    Employee& m_employee;
    PrtCount& m_prtCount;
    Batch& m_batch;
    BenchStation& m_station;
    CounterLink& m_link;
    // Receives the link's notices on this bench's behalf.
    std::unique_ptr<QObject> m_linkReceiver;
    // A counter window is open: the reports no count took are its to hand back.
    bool m_countWindowOpen = false;
    // The position whose sample the open window counts (-1: none).
    int m_countedPosition = -1;
    std::shared_ptr<ActionRunner> m_runner;
    // The count logs are written off the interface thread, in order, each line synced to disk.
    std::unique_ptr<LogWriter> m_logs;
    QHash<QString, PendingCount> m_pending;
    // The pending counts the LIMS may hold after all: its read-back got no answer after a save
    // whose outcome was lost. The rest are known not to be stored (or were never sent).
    QSet<QString> m_mayBeStored;
    // The check counts of the last kCheckChartDays days, oldest first.
    std::vector<CheckRecord> m_checks;
    // The last save or resend found the LIMS out of reach, and the user was told.
    bool m_limsOutOfReach = false;
};
