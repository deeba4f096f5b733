#pragma once

#include <QString>

// The state of an instrument: a status text and an on/off flag. Its operations do nothing on
// this bench.
class Instrument {
public:
    QString Status;
    bool is_On = false;

    bool Set_DeviceStatus() { return false; }
    bool Reset() { return false; }
};
