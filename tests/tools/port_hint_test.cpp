// What orvane-admin check advises for a serial port the user may not open: a group join only
// where the port's mode lets its group in, never the group root, and the mode first where it
// shuts the group out.
#include "AdminCommands.h"

#include <gtest/gtest.h>

namespace {

TEST(PortHint, AdvisesWhatOpensThePortAndNeverTheGroupRoot) {
    struct Case {
        const char* what;
        PortAccess access;
        std::vector<QString> says;
        std::vector<QString> never;
    };
    const std::vector<Case> cases = {
        {"the usual port, user not in dialout",
         {"/dev/ttyS0", "kiosk", "root", "dialout", false, 0660, false, false},
         {"adduser kiosk dialout", "log in again"},
         {"chmod", "udev"}},
        {"in dialout already: something else holds it",
         {"/dev/ttyS0", "kiosk", "root", "dialout", false, 0660, true, true},
         {"already", "fuser /dev/ttyS0", "root:dialout 0660"},
         {"adduser"}},
        {"root:root 0600: a udev rule gives it dialout",
         {"/dev/ttyS0", "kiosk", "root", "root", true, 0600, false, false},
         {"root:root 0600", "GROUP=\"dialout\"", "MODE=\"0660\"", "chgrp dialout /dev/ttyS0",
          "adduser kiosk dialout"},
         {"adduser kiosk root"}},
        {"root:root 0660: the group root is never joined",
         {"/dev/ttyUSB0", "kiosk", "root", "root", true, 0660, false, true},
         {"must never be joined", "GROUP=\"dialout\""},
         {"adduser"}},
        {"a pty of another user, 0600: the mode first",
         {"/dev/pts/3", "tech2", "kiosk", "kiosk", false, 0600, false, false},
         {"kiosk:kiosk 0600", "only its owner", "chmod g+rw /dev/pts/3", "adduser tech2 kiosk"},
         {"add tech2 to the group kiosk that owns"}},
        {"group may only write (0620): still the mode",
         {"/dev/pts/4", "tech2", "kiosk", "tty", false, 0620, true, false},
         {"MODE=\"0660\""},
         {"adduser"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString hint = serialPortHint(c.access);
        for (const QString& part : c.says)
            EXPECT_TRUE(hint.contains(part)) << part.toStdString() << " in: " << hint.toStdString();
        for (const QString& part : c.never)
            EXPECT_FALSE(hint.contains(part))
                << part.toStdString() << " in: " << hint.toStdString();
    }
}

} // namespace
