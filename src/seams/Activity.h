#pragma once

#include <QString>

// The login state as the rest of the program sees it: "IDLE", "LOGIN", "ACTIVE" or
// "HIBERNATE", and the technician's last touch. The login session keeps both; a modal wait
// (a message box, the rack search, a count) parks the state at "IDLE", so that the idle time-out
// does not fire under it, and puts it back.
class Activity {
public:
    virtual ~Activity() = default;
    virtual QString state() const = 0;
    virtual void setState(const QString& state) = 0;
    // Marks the technician's activity now.
    virtual void touch() = 0;
};
