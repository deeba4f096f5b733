#pragma once

#include "LinkCutProxy.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The load tool's option values that need reading: pace, durations, the server fault schedule
// and the link cuts.
namespace limsload {

// "max" or 0: full speed (0 returned); otherwise a factor over a real bench's one sample a
// minute. Nothing for a negative or unreadable value.
std::optional<double> parsePace(const QString& text);

// "20" and "20s" are seconds, "500ms" milliseconds, "2m" minutes; nothing when unreadable.
std::optional<qint64> parseMilliseconds(const QString& text);

// One step of the server fault schedule: at this time after the start the control file gets
// this text (the whole file: a step replaces the faults of the step before).
struct FaultStep {
    qint64 atMs = 0;
    QString controlText;
};

// "5s:delay_ms=200;10s:drop_after_rows=0,delay_ms=50;12s:" -- steps separated by ";", keys of
// one step by ","; the keys are the server's control-file keys. An empty step clears the faults.
// Nothing (and the reason) for an unknown key, a time that cannot be read or goes backwards.
std::optional<std::vector<FaultStep>> parseFaultSchedule(const QString& text, QString* error);

// "before-request", "before-answer", "during-answer"; "mixed" gives all three.
std::optional<std::vector<LinkCutProxy::Cut>> parseCutKinds(const QString& text);

// What a cut rule matches in a statement's text: "save", "add", "delete", "get", "put",
// "history", "load", "list", "outstanding" or "any" (comma-separated); nothing for an unknown
// word.
std::optional<QStringList> parseCutTargets(const QString& text, QString* error);

// The proxy's rules for the cut kinds on each target: each matching statement is cut with the
// probability in all, the kinds sharing it evenly; times limits the cuts per kind and target
// (-1: no limit).
std::vector<LinkCutProxy::Rule> cutRules(const std::vector<LinkCutProxy::Cut>& kinds,
                                         const QStringList& targets, double probability, int times);

} // namespace limsload
