#pragma once

// The serial link to the particle counter.
//
// One link serves the whole session (BenchModels::counterLink): its port is opened when the
// test window loads and read from then on, so every report is read when it arrives, also
// between counts. Each counter action window (form_Action) uses it while it exists:
//   - at load: openFor(the COMM_PORT setting), which re-opens only a port that is closed or
//     another, then Counter_Command("INITIALIZE");
//   - the run button: set Counter_State = "COUNTING", then COUNTER_START("SAMPLE", tag);
//   - connect reportReceived() to hiding the window (that ends its modal dialog) and
//     runReady(bool) to Set_Run_Ready;
//   - after the dialog has ended, the caller reads Result_Action ("COUNT" when a report came)
//     and Report_Record (the report line itself, from "!LPR1" to its line end).
// A report is taken only when this link sent START for it and has not taken one since, and only
// when it can belong to that START: the count duration it states is no longer than the time
// since START (with kDurationSlack). Any other report (one left over from an earlier count,
// one that comes before RUN or after STOP, the second of a burst) is handed to strayReport()
// to be logged, and is never judged; one that states a longer count than this START's is
// also staleReport(). After STOP of a count under way the counter may still send that count
// (a counter that ignores the halt): quiet() is false until its report came or the line was
// quiet for kQuietAfterHalt, and a new START waits for it.
// Destroying the link closes the port; do it with deleteLater() from a slot of its own signals,
// as the serial port may still be delivering. Nothing here interprets the counts.
//
// Every received character is handled on its own, in arrival order, whatever size of chunk
// the serial port delivers: appended to Counter_Data, and a CR or LF evaluates the text. What
// arrives while the bench waits for the LIMS or the disk is read at once and handled when the
// wait is over (BenchWaiter::afterWaits), so a report never reaches a flow in the middle of its
// wait.

#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QString>

class AppContext;

class CounterLink : public QObject {
    Q_OBJECT
public:
    explicit CounterLink(AppContext& ctx, QObject* parent = nullptr);
    ~CounterLink() override;

    // The COMM_PORT setting (a port number or a device path), used for every re-open.
    QString Comm_Port;
    // Every character received since the last command was sent, line ends included.
    QString Counter_Data;
    // "IDLE" or "COUNTING"; the window sets "COUNTING", a line end or a stop sets "IDLE".
    QString Counter_State = QStringLiteral("IDLE");
    // Re-opens tried for the command being sent.
    int Retry_Count = 0;
    // "COUNT" once a report has been taken.
    QString Result_Action;
    // The report taken: its line from "!LPR1" to the line end that closed it, without
    // whatever came before it on the line or on earlier lines.
    QString Report_Record;

    // A count of this link is open: START was sent and neither STOP nor its report followed.
    bool countOpen() const { return m_countOpen; }
    // No halted count may still send its report (see above); how long until it is quiet.
    bool quiet() const;
    int msUntilQuiet() const;
    static constexpr int kQuietAfterHalt = 3000;
    // What a report's stated duration may exceed the time since START by (clocks, the line).
    static constexpr double kDurationSlack = 2.0;
    // Opens the port named by the setting unless it is open already (Counter_Data is emptied
    // either way): the session's port is not closed under data on its way.
    void openFor(const QString& port);
    // Closes the port (the program's end hands the counter back to local mode on its own).
    void closePort();
    // Counter_Data is kept to this many characters when text arrives without a report (a
    // stuck line, noise): the oldest part is dropped, so a report that follows is still seen.
    static constexpr qsizetype kMaxCounterData = 16384;

    // (Re)opens the port named by the setting at 9600,n,8,1 and empties Counter_Data. Errors
    // are not reported; the next command re-opens.
    void Open_Port(const QString& port);
    // Sends a command word: "INITIALIZE", "RELEASE", "START" or "STOP" (any letter case).
    // Other words are ignored.
    void Counter_Command(const QString& commandStr);
    // The run button: type "SAMPLE" sends START for "RUN SAMPLE" (exact) and STOP otherwise;
    // type "FLUSH" sends STOP; other types send nothing.
    void COUNTER_START(const QString& sSampleType, const QString& sCommand);
    // Writes code and CR; re-opens the port up to ten times when it is closed, then shows
    // "Cannot connect to device" once. Nothing is written in debug mode.
    void Send_Command(const QString& code);
    // Appends ch to Counter_Data; true for CR and LF.
    bool Is_Line_End(QChar ch);
    // Acts on the line just ended: a report line of the open count gives Result_Action
    // "COUNT" and reportReceived(); any other report line goes to strayReport(); otherwise
    // "!REMOTE+" in Counter_Data gives runReady(true).
    void Evaluate_Line();
    // The receive handler: each byte in turn through Is_Line_End and Evaluate_Line. The serial
    // port's data goes here; tests feed it directly.
    void receive(const QByteArray& bytes);

    bool isPortOpen() const { return m_port.isOpen(); }
    // Full name of the port last opened or tried (for messages and tests).
    QString portName() const { return m_port.portName(); }

signals:
    // The report line has arrived: the window hides, which ends its modal dialog.
    void reportReceived();
    // The counter answered the remote command: Set_Run_Ready(ready).
    void runReady(bool ready);
    // The open port failed (device unplugged, line broken) and was closed; the next command
    // re-opens it.
    void portLost();
    // A report line (from "!LPR1" to its line end) that no open count of this link asked for.
    void strayReport(const QString& record);
    // A stray report that states a longer count than the open count has run: a count from
    // before it (emitted after strayReport).
    void staleReport(const QString& record);
    // A count was started (START sent) or has ended (its report taken, or STOP).
    void countingChanged(bool counting);

private:
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);

    AppContext& m_ctx;
    QSerialPort m_port;
    // The line being received, without its line end (bounded like Counter_Data).
    QString m_line;
    // Received while the bench waited: handled when the wait is over.
    QByteArray m_held;
    // Since the START of the open count.
    QElapsedTimer m_sinceStart;
    // A count under way was halted and its report has not come; since the last byte received.
    bool m_haltedCount = false;
    QElapsedTimer m_sinceLastByte;
    void setCountOpen(bool open);
    bool m_countOpen = false;
};
