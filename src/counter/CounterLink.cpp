#include "counter/CounterLink.h"

#include "counter/CommPort.h"
#include "counter/CounterReport.h"
#include "seams/AppContext.h"
#include "seams/BenchWaiter.h"
#include "seams/Messages.h"

#include <QPointer>
#include <utility>

namespace {

constexpr int kMaxReopens = 10;

struct CommandCode {
    const char* word;
    const char* code;
};
constexpr CommandCode kCommands[] = {
    {"INITIALIZE", "REMOTE+"},
    {"RELEASE", "REMOTE-"},
    {"START", "S"},
    {"STOP", "H"},
};

} // namespace

CounterLink::CounterLink(AppContext& ctx, QObject* parent) : QObject(parent), m_ctx(ctx) {
    connect(&m_port, &QSerialPort::readyRead, this, &CounterLink::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &CounterLink::onError);
}

CounterLink::~CounterLink() {
    // Closing emits no signal that could reach a half-destroyed owner.
    m_port.disconnect(this);
    m_port.close();
}

void CounterLink::Open_Port(const QString& port) {
    m_port.close();
    m_port.setPortName(commPortName(port));
    m_port.setBaudRate(QSerialPort::Baud9600);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.portName().isEmpty())
        m_port.open(QIODevice::ReadWrite);
    Counter_Data.clear();
    m_line.clear();
}

void CounterLink::openFor(const QString& port) {
    Comm_Port = port;
    if (!m_port.isOpen() || m_port.portName() != commPortName(port) || lineHungUp(m_port)) {
        Open_Port(port);
        return;
    }
    Counter_Data.clear();
    m_line.clear();
}

void CounterLink::closePort() {
    m_port.close();
}

bool CounterLink::quiet() const {
    return msUntilQuiet() == 0;
}

int CounterLink::msUntilQuiet() const {
    if (!m_haltedCount)
        return 0;
    return int(std::max<qint64>(0, kQuietAfterHalt - m_sinceLastByte.elapsed()));
}

void CounterLink::setCountOpen(bool open) {
    if (open == m_countOpen)
        return;
    m_countOpen = open;
    emit countingChanged(open);
}

void CounterLink::Counter_Command(const QString& commandStr) {
    const QString word = commandStr.toUpper();
    for (const CommandCode& command : kCommands) {
        if (word != QLatin1String(command.word))
            continue;
        if (word == QLatin1String("STOP"))
            Counter_State = QStringLiteral("IDLE");
        // A count halted under way may come all the same, from a counter that ignores the
        // halt: the line must be quiet before the next START.
        if (word == QLatin1String("STOP") && m_countOpen) {
            m_haltedCount = true;
            m_sinceLastByte.start();
        }
        if (word == QLatin1String("START"))
            m_sinceStart.start();
        // Only a START of this link opens a count that may take a report; any other command
        // (a STOP above all) closes it.
        setCountOpen(word == QLatin1String("START"));
        Retry_Count = 0;
        Counter_Data.clear();
        Send_Command(QString::fromLatin1(command.code));
        return;
    }
}

void CounterLink::COUNTER_START(const QString& sSampleType, const QString& sCommand) {
    const QString type = sSampleType.toUpper();
    if (type == QLatin1String("SAMPLE")) {
        if (sCommand == QLatin1String("RUN SAMPLE"))
            Counter_Command(QStringLiteral("START"));
        else
            Counter_Command(QStringLiteral("STOP"));
    } else if (type == QLatin1String("FLUSH")) {
        Counter_Command(QStringLiteral("STOP"));
    }
}

void CounterLink::Send_Command(const QString& code) {
    if (m_ctx.debugMode())
        return;
    for (;;) {
        if (m_port.isOpen()) {
            m_port.write(code.toLatin1() + '\r');
            // Out now: a STOP sent as the window closes (a removal) must not be dropped with
            // the port's buffer.
            m_port.flush();
            return;
        }
        if (Retry_Count >= kMaxReopens) {
            Show_Alert(m_ctx, QStringLiteral("Cannot connect to device"));
            return;
        }
        ++Retry_Count;
        Open_Port(Comm_Port);
    }
}

bool CounterLink::Is_Line_End(QChar ch) {
    Counter_Data.append(ch);
    if (Counter_Data.size() > kMaxCounterData)
        Counter_Data.remove(0, Counter_Data.size() - kMaxCounterData / 2);
    const bool lineEnd = ch == QLatin1Char('\r') || ch == QLatin1Char('\n');
    if (!lineEnd) {
        m_line.append(ch);
        if (m_line.size() > kMaxCounterData)
            m_line.remove(0, m_line.size() - kMaxCounterData / 2);
    }
    return lineEnd;
}

void CounterLink::Evaluate_Line() {
    Counter_State = QStringLiteral("IDLE");
    const QString line = std::exchange(m_line, QString());
    // The record starts at the tag: noise earlier on the line would shift every field.
    const qsizetype tag = line.lastIndexOf(QLatin1String("!LPR1"));
    if (tag >= 0) {
        const QString record = line.mid(tag);
        // The counter has sent its count: a halted one is over.
        m_haltedCount = false;
        // A count that states it ran longer than this START's began before it.
        const std::optional<double> duration =
            parseCountDuration(record.section(QLatin1Char(','), 1, 1));
        const bool stale = m_countOpen && duration &&
                           *duration > double(m_sinceStart.elapsed()) / 1000.0 + kDurationSlack;
        if (m_countOpen && !stale) {
            setCountOpen(false);
            Result_Action = QStringLiteral("COUNT");
            Report_Record = record;
            emit reportReceived();
        } else {
            emit strayReport(record);
            if (stale)
                emit staleReport(record);
        }
    } else if (Counter_Data.contains(QLatin1String("!REMOTE+"))) {
        emit runReady(true);
    }
}

void CounterLink::receive(const QByteArray& bytes) {
    // A slot of reportReceived may destroy this link (the window unloads); stop then.
    const QPointer<CounterLink> alive(this);
    for (const char byte : bytes) {
        if (Is_Line_End(QChar::fromLatin1(byte)))
            Evaluate_Line();
        if (!alive)
            return;
    }
}

void CounterLink::onReadyRead() {
    const QByteArray bytes = m_port.readAll();
    if (!bytes.isEmpty())
        m_sinceLastByte.start();
    BenchWaiter& waiter = m_ctx.waiter();
    if (!waiter.waiting() && m_held.isEmpty()) {
        receive(bytes);
        return;
    }
    // Read at once, so the port never overflows; handled, in order, once the flow waiting for
    // the LIMS or the disk has its answer, never in the middle of its wait.
    const bool first = m_held.isEmpty();
    m_held += bytes;
    if (first)
        waiter.afterWaits(this, [this] { receive(std::exchange(m_held, QByteArray())); });
}

void CounterLink::onError(QSerialPort::SerialPortError error) {
    // A port that stops working is closed, so that the next command re-opens it. A USB adapter
    // pulled out gives a resource error; a line that has hung up reads end-of-file over and
    // over, which arrives as a read error each time.
    const bool broken = error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
                        error == QSerialPort::WriteError;
    if (broken && m_port.isOpen()) {
        m_port.close();
        emit portLost();
    }
}
