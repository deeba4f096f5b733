#include "iso/CleanlinessClasses.h"

#include <QStringList>
#include <limits>

namespace {

// Maximum particles per 100 mL of each class, from "NAS 1638, Cleanliness Requirements of
// Parts Used in Hydraulic Systems": differential counts in the ranges 5-15, 15-25, 25-50,
// 50-100 and over 100 um.
constexpr int kNasClasses = 14;
const char* const kNasNames[kNasClasses] = {"00", "0", "1", "2", "3",  "4",  "5",
                                            "6",  "7", "8", "9", "10", "11", "12"};
constexpr std::int64_t kNasLimits[5][kNasClasses] = {
    {125, 250, 500, 1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 512000, 1024000},
    {22, 44, 89, 178, 356, 712, 1425, 2850, 5700, 11400, 22800, 45600, 91200, 182400},
    {4, 8, 16, 32, 63, 126, 253, 506, 1012, 2025, 4050, 8100, 16200, 32400},
    {1, 2, 3, 6, 11, 22, 45, 90, 180, 360, 720, 1440, 2880, 5760},
    {0, 0, 1, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024},
};

// Maximum particles per 100 mL of each class, from "SAE AS4059 Rev. F, Aerospace Fluid Power -
// Cleanliness Classification for Hydraulic Fluids", the table of cumulative counts: size codes
// B (>6 um(c)), C (>14 um(c)), D (>21 um(c)), E (>38 um(c)) and F (>70 um(c)). Size A is left
// out: the counter has no channel for it.
constexpr int kAsClasses = 15;
const char* const kAsNames[kAsClasses] = {"000", "00", "0", "1", "2",  "3",  "4", "5",
                                          "6",   "7",  "8", "9", "10", "11", "12"};
constexpr std::int64_t kAsLimits[5][kAsClasses] = {
    {76, 152, 304, 609, 1220, 2430, 4860, 9730, 19500, 38900, 77900, 156000, 311000, 623000,
     1250000},
    {14, 27, 54, 109, 217, 432, 864, 1730, 3460, 6920, 13900, 27700, 55400, 111000, 222000},
    {3, 5, 10, 20, 39, 76, 152, 306, 612, 1220, 2450, 4900, 9800, 19600, 39200},
    {1, 1, 2, 4, 7, 13, 26, 53, 106, 212, 424, 848, 1700, 3390, 6780},
    {0, 0, 0, 1, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1020},
};

// Above the top class: the class is written ">12".
constexpr int kBeyondTop = -1;

// count particles in volume mL are at most limit per 100 mL: count x 100 <= limit x volume,
// without overflowing.
bool withinLimit(std::int64_t count, std::int64_t volume, std::int64_t limit) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    if (count > kMax / 100)
        return false;
    if (limit > 0 && volume > kMax / limit)
        return true; // limit x volume exceeds any count x 100 that fits
    return count * 100 <= limit * volume;
}

// Index of the lowest class that holds the count, or kBeyondTop.
template <int N>
int classIndex(const std::int64_t (&limits)[N], std::int64_t count, std::int64_t volume) {
    for (int i = 0; i < N; ++i) {
        if (withinLimit(count, volume, limits[i]))
            return i;
    }
    return kBeyondTop;
}

template <int N> QString className(const char* const (&names)[N], int index) {
    return index == kBeyondTop ? QStringLiteral(">") + QLatin1String(names[N - 1])
                               : QLatin1String(names[index]);
}

} // namespace

QString CleanlinessClasses::as4059Text() const {
    if (!valid)
        return QString();
    QStringList parts;
    for (int i = 0; i < 5; ++i)
        parts << as4059[i] + QLatin1Char(kAs4059SizeCodes[i]);
    return parts.join(QLatin1Char('/'));
}

QString CleanlinessClasses::text() const {
    if (!valid)
        return QString();
    return QStringLiteral("NAS 1638 class %1   SAE AS4059 %2").arg(nas, as4059Text());
}

CleanlinessClasses cleanlinessClasses(const std::array<std::int64_t, 6>& cumulative,
                                      std::int64_t volumeMl) {
    CleanlinessClasses result;
    if (volumeMl < 1)
        return result;
    for (std::int64_t count : cumulative) {
        if (count < 0)
            return result;
    }
    result.valid = true;

    // Channels 1..5 are the 5, 15, 25, 50 and 100 um counts.
    int worst = 0;
    for (int range = 0; range < 5; ++range) {
        const std::int64_t above = range < 4 ? cumulative[range + 2] : 0;
        const std::int64_t differential = std::max<std::int64_t>(0, cumulative[range + 1] - above);
        const int index = classIndex(kNasLimits[range], differential, volumeMl);
        result.nasRanges[range] = className(kNasNames, index);
        if (index == kBeyondTop || (worst != kBeyondTop && index > worst))
            worst = index;
    }
    result.nas = className(kNasNames, worst);

    for (int size = 0; size < 5; ++size)
        result.as4059[size] =
            className(kAsNames, classIndex(kAsLimits[size], cumulative[size + 1], volumeMl));
    return result;
}
