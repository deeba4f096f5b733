#include "counter/CommPort.h"

#include <gtest/gtest.h>

TEST(CommPort, SettingToPortName) {
#ifdef Q_OS_WIN
    EXPECT_EQ(commPortName("2"), "COM2");
#else
    EXPECT_EQ(commPortName("1"), "/dev/ttyS0");
    EXPECT_EQ(commPortName(" 2 "), "/dev/ttyS1");
#endif
    EXPECT_EQ(commPortName("/dev/ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(commPortName("/tmp/orvane-counter"), "/tmp/orvane-counter");
    EXPECT_EQ(commPortName(""), "");
    EXPECT_EQ(commPortName("0"), "");
    EXPECT_EQ(commPortName("two"), "");
}
