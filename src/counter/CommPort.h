#pragma once

#include <QString>

// The serial port named by the COMM_PORT setting: a number n is COMn on Windows and
// /dev/ttyS(n-1) elsewhere; a value containing "/" (or "\") is taken as a device path as it
// stands (USB adapters, the simulated counter). Empty when the setting names no port.
QString commPortName(const QString& setting);

class QSerialPort;

// The open port's line has hung up (a USB adapter pulled out, a pseudo-terminal whose other end
// closed), though no read has found out yet. False where the system cannot tell.
bool lineHungUp(const QSerialPort& port);

// Takes the counter out of remote mode: opens the port at 9600,n,8,1 and sends "REMOTE-" CR.
// Every error on the way is ignored.
void releaseCounterRemote(const QString& portName);
