#pragma once

// The serial link to the particle counter.
//
// The counter action window (form_Action) owns one CounterLink for as long as it exists and
// uses it like this:
//   - at load: set Comm_Port to the COMM_PORT setting, Open_Port(Comm_Port),
//     Counter_Command("INITIALIZE");
//   - the run button: set Counter_State = "COUNTING", then COUNTER_START("SAMPLE", tag);
//   - connect reportReceived() to hiding the window (that ends its modal dialog) and
//     runReady(bool) to Set_Run_Ready;
//   - after the dialog has ended, the caller reads Result_Action ("COUNT" when a report came)
//     and Report_Record (the report line itself, from "!LPR1" to its line end).
// A report is taken only when this link sent START for it and has not taken one since: a
// report that nobody asked for (one left over from an earlier window, one that comes before
// RUN or after STOP, the second of a burst) is handed to strayReport() to be logged, and is
// never judged.
// Destroying the link closes the port; do it with deleteLater() from a slot of its own signals,
// as the serial port may still be delivering. Nothing here interprets the counts.
//
// Every received character is handled on its own, in arrival order, whatever size of chunk
// the serial port delivers: appended to Counter_Data, and a CR or LF evaluates the text. What
// arrives while the bench waits for the LIMS or the disk is read at once and handled when the
// wait is over (BenchWaiter::afterWaits), so a report never reaches a flow in the middle of its
// wait.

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

private:
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);

    AppContext& m_ctx;
    QSerialPort m_port;
    // The line being received, without its line end (bounded like Counter_Data).
    QString m_line;
    // Received while the bench waited: handled when the wait is over.
    QByteArray m_held;
    bool m_countOpen = false;
};
