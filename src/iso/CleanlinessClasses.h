#pragma once

// The NAS 1638 class and the SAE AS4059 cumulative classes of a count, beside its ISO 4406
// code. Pure functions: shown to the technician (histogram window) and printed by
// orvane-admin's "code" command; never sent to the LIMS and never used in a decision.
//
// Input is what the bench already forms from a report: the cumulative counts of the 2, 5, 15,
// 25, 50 and 100 um channels in the sampled volume (CodedRecord::rawCounts, dilution applied,
// the 100 um channel taken as empty below 10 particles of 50 um per millilitre) and that
// volume in millilitres. Both standards' tables are per 100 mL; a count is compared with a
// table limit exactly (count x 100 against limit x volume), so no rounding moves a count
// across a class boundary.

#include <QString>
#include <array>
#include <cstdint>

struct CleanlinessClasses {
    // False when the counts cannot be classed (volume below 1, a negative count); every text
    // below is then "".
    bool valid = false;

    // NAS 1638: the class of each differential range (5-15, 15-25, 25-50, 50-100 and over
    // 100 um) and the class of the count, the highest of the five. "00", "0", "1" .. "12", or
    // ">12" when a range holds more than class 12 allows.
    std::array<QString, 5> nasRanges;
    QString nas;

    // SAE AS4059 cumulative classes of the size codes B to F ("000" .. "12", or ">12"). The
    // size codes stand for >6, >14, >21, >38 and >70 um(c); the standard equates them with
    // >5, >15, >25, >50 and >100 um counted to the older calibration, which are the counter's
    // 5, 15, 25, 50 and 100 um channels. Size A (>4 um(c), equated with >1 um) has no channel
    // on this counter (its smallest is 2 um) and is not classed.
    std::array<QString, 5> as4059;

    // "7B/6C/5D/4E/2F".
    QString as4059Text() const;
    // One line for the technician: "NAS 1638 class 7   SAE AS4059 7B/6C/5D/4E/2F"; "" when
    // not valid.
    QString text() const;
};

inline constexpr const char* kAs4059SizeCodes = "BCDEF";

// Classes of cumulative counts at 2, 5, 15, 25, 50 and 100 um in volumeMl millilitres. The
// 2 um count is not used by either standard. A differential range whose count comes out
// negative (a larger size counted more often than a smaller one) is classed as empty.
CleanlinessClasses cleanlinessClasses(const std::array<std::int64_t, 6>& cumulative,
                                      std::int64_t volumeMl);
