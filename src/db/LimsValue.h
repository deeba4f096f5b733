#pragma once

#include <QDateTime>
#include <QVariant>
#include <optional>

// Readers for LIMS column values whose type the bench cannot rely on: the same column arrives
// as a number from one connector and as text from another.

// A whole number that fits an int. Fractions are rounded to the nearest whole number (halves
// to even). Nothing for null, for text that is not a number and for a value beyond the int
// range, so that an absurd value is never cut down into a wrong but plausible one.
std::optional<int> limsInt(const QVariant& value);

// A date-time from a date-time, a date or an ISO text ("2026-01-05 08:00:00" or with "T");
// an invalid QDateTime for anything else.
QDateTime limsDateTime(const QVariant& value);
