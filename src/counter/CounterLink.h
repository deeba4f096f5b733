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
//     and Counter_Data (everything received since the last command, ending with the report
//     line and its line end; the "!S" echo may stand before it).
// Destroying the link closes the port; do it with deleteLater() from a slot of its own signals,
// as the serial port may still be delivering. Nothing here interprets the counts.
//
// Every received character is handled on its own, in arrival order, whatever size of chunk
// the serial port delivers: appended to Counter_Data, and a CR or LF evaluates the text.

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
    // "COUNT" once a report has been recognised.
    QString Result_Action;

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
    // Acts on Counter_Data after a line end: a report gives Result_Action "COUNT" and
    // reportReceived(), otherwise "!REMOTE+" gives runReady(true).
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

private:
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);

    AppContext& m_ctx;
    QSerialPort m_port;
};
