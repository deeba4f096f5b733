#pragma once

#include <QString>
#include <QtGlobal>

// Error numbers the embedded LIMS answers with. Where a SQL Server LIMS has an error of the same
// kind, the number and wording follow it, so that the bench shows the same text for both.
namespace LimsErrors {
constexpr qint32 kSyntax = 102;
constexpr qint32 kUnclosedQuote = 105;
constexpr qint32 kNotAParameter = 8145;
constexpr qint32 kMissingParameter = 201;
constexpr qint32 kTooManyArguments = 8144;
constexpr qint32 kConversion = 8114;
constexpr qint32 kInvalidObject = 208;
constexpr qint32 kInvalidColumn = 207;
constexpr qint32 kNoSuchProcedure = 2812;
// An answer past the embedded LIMS's bound on rows or bytes.
constexpr qint32 kAnswerTooLarge = 701;
// A statement refused by the store's own rules (SQL Server's number for user-defined errors).
constexpr qint32 kRefused = 50000;
// A connection that sent too many refused statements takes no more.
constexpr qint32 kTooManyRefused = 50001;
// The generic provider failure (0x80004005), for faults of the database file itself.
constexpr qint32 kProviderFailure = qint32(0x80004005u);
} // namespace LimsErrors

// A statement the embedded LIMS refuses or cannot run. Thrown inside the lims module only and
// turned into the connection's error list before the answer leaves it.
struct LimsError {
    qint32 number;
    QString message;
};
