#pragma once

#include <QString>
#include <vector>

// Figures of a load run: latencies by nearest rank, and error texts grouped by their shape.
namespace limsload {

struct LatencySummary {
    int count = 0;
    double p50Ms = 0;
    double p95Ms = 0;
    double p99Ms = 0;
    double maxMs = 0;
};

// From durations in microseconds. The p-th percentile is the smallest duration that at least p
// per cent of them do not exceed (nearest rank), so it is always one that was measured.
LatencySummary summarize(std::vector<qint64> micros);

// An error or refusal text with its numbers taken out ("Sample 20000012 is already in the bath
// at position 3." reads "Sample # is already in the bath at position #."), so that the report
// counts kinds of errors, not samples.
QString errorShape(const QString& text);

} // namespace limsload
