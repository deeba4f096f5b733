/*
 * Serial-port helpers for the counter: one maps the COMM_PORT setting to a device name, one checks
 * an open port's descriptor for a hang-up without reading, and one briefly opens its own port to
 * send the release command.
 */
#include "counter/CommPort.h"

#include <QSerialPort>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

QString commPortName(const QString& setting) {
    const QString value = setting.trimmed();
    if (value.contains(QLatin1Char('/')) || value.contains(QLatin1Char('\\')))
        return value;
    bool numeric = false;
    const int number = value.toInt(&numeric);
    if (!numeric || number < 1 || number > 255)
        return QString();
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(number);
#else
    // Serial device numbers count from zero, so setting 1 gives /dev/ttyS0 and 3 gives /dev/ttyS2.
    return QStringLiteral("/dev/ttyS%1").arg(number - 1);
#endif
}

bool lineHungUp(const QSerialPort& port) {
#ifdef Q_OS_UNIX
    if (!port.isOpen() || port.handle() < 0)
        return false;
    pollfd state{port.handle(), POLLIN, 0};
    // A zero timeout makes poll return at once; POLLIN is requested, but only the hang-up and
    // error bits decide the result.
    return ::poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    Q_UNUSED(port);
    return false;
#endif
}

void releaseCounterRemote(const QString& portName) {
    if (portName.isEmpty())
        return;
    QSerialPort port;
    port.setPortName(portName);
    port.setBaudRate(QSerialPort::Baud9600);
    port.setParity(QSerialPort::NoParity);
    port.setDataBits(QSerialPort::Data8);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    if (!port.open(QIODevice::ReadWrite))
        return;
    port.write("REMOTE-\r");
    // Waits up to one second so that the command is written out before close.
    port.waitForBytesWritten(1000);
    port.close();
}
