#include "seams/Clock.h"

#include <gtest/gtest.h>

namespace {

// Restores the process's TZ after a test that changes it.
struct SavedTimeZone {
    SavedTimeZone() : set(qEnvironmentVariableIsSet("TZ")), value(qgetenv("TZ")) {}
    ~SavedTimeZone() {
        if (set)
            qputenv("TZ", value);
        else
            qunsetenv("TZ");
        tzset();
    }
    bool set;
    QByteArray value;
};

QString localTextOf(qint64 secondsSinceEpoch) {
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch).toString(Qt::ISODate);
}

} // namespace

TEST(LocalTime, PinnedZoneIsTheSystemZoneAndAGivenZoneIsKept) {
    SavedTimeZone saved;
    qunsetenv("TZ");
    tzset();
    // A winter and a summer instant: the zone's offsets and its change of time are kept.
    const qint64 winter = 1767268800; // 2026-01-01 12:00 UTC
    const qint64 summer = 1782907200; // 2026-07-01 12:00 UTC
    const QString winterBefore = localTextOf(winter);
    const QString summerBefore = localTextOf(summer);
    pinLocalTimeZone();
    EXPECT_EQ(qgetenv("TZ"), ":/etc/localtime");
    EXPECT_EQ(localTextOf(winter), winterBefore);
    EXPECT_EQ(localTextOf(summer), summerBefore);

    qputenv("TZ", "Europe/Berlin");
    tzset();
    pinLocalTimeZone();
    EXPECT_EQ(qgetenv("TZ"), "Europe/Berlin");
}
