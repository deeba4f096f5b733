#pragma once

#include "db/ResultSet.h"

#include <QString>
#include <QVariant>
#include <optional>

// The ERROR and MESSAGE of a LIMS procedure's answer row, read the one way every caller uses.
struct LimsAnswer {
    // ERROR is there and not null.
    bool hasError = false;
    // ERROR as a whole number; nothing when it is null or no number.
    std::optional<int> error;
    // MESSAGE as the LIMS sent it; empty when null.
    QString message;

    // ERROR is set and not 0; an ERROR that is no number cannot be taken as success.
    bool refused() const { return hasError && (!error || *error != 0); }
    // ERROR is a positive number or no number at all (a plain row has no ERROR).
    bool raised() const { return hasError && (!error || *error > 0); }
    // ERROR is 0: the only answer that says the procedure did what it was asked.
    bool accepted() const { return error == 0; }
};

// The answer of the current row.
LimsAnswer readLimsAnswer(const ResultSet& rs);
