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

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

TEST(CommPort, ReleaseSendsRemoteMinusOnThePort) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const QString slave = QString::fromLocal8Bit(ptsname(master));
    // Raw mode, so the carriage return reaches us as it was sent.
    termios tio{};
    const int slaveFd = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slaveFd, 0);
    tcgetattr(slaveFd, &tio);
    cfmakeraw(&tio);
    tcsetattr(slaveFd, TCSANOW, &tio);

    releaseCounterRemote(slave);

    QByteArray received;
    for (int i = 0; i < 50 && !received.endsWith('\r'); ++i) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buffer[64];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0)
                received.append(buffer, n);
        }
    }
    EXPECT_EQ(received, QByteArray("REMOTE-\r"));
    close(slaveFd);
    close(master);
}
