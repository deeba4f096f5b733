#pragma once

#include <QString>
#include <QVariant>
#include <optional>

// The one way a value enters a statement between single quotes: quoted, with every single
// quote inside doubled, so that no value can end its literal early.
QString SqlQuoted(const QString& value);

// A value placed unquoted into a statement (ids, employee numbers, run numbers, positions):
// its trimmed text when it is a plain decimal number, nothing otherwise. Callers do not send
// a statement without it.
std::optional<QString> SqlNumber(const QString& value);
std::optional<QString> SqlNumber(const QVariant& value);

// A quoted trimmed value followed by one blank, or the default (such as "null") when the value
// is null or blank.
QString SQL_Value(const QVariant& value, const QString& defaultText);

// Shortest decimal text of a number: 4446 for an integral 4446.0, 12.5 for 12.5.
QString SqlDecimal(double value);
