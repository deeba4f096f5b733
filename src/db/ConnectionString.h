#pragma once

#include <QList>
#include <QString>

// ODBC connection strings: "key=value" attributes separated by ";". A value in braces runs to
// its closing brace, "}}" standing for one "}" inside it, so it may hold ";" and "=".
namespace connstr {

struct Attribute {
    QString key;              // as written, blanks around it removed
    QString value;            // as written: braces and doubled "}}" kept
    qsizetype valueBegin = 0; // offsets of the value in the text
    qsizetype valueEnd = 0;
};

// The attributes of a connection string in order. A brace that is never closed takes the rest
// of the text into its value.
QList<Attribute> attributes(const QString& connectionString);

// Whether an attribute's key names a password (PWD or PASSWORD, any case).
bool isPasswordKey(const QString& key);

// Whether the text cannot be read unambiguously: a brace that never closes, or a password
// piece ("PWD=", "PASSWORD=") anywhere but as an attribute of its own.
bool isMalformed(const QString& connectionString);

// The connection string with every password value replaced by "****", nothing of it left. A
// malformed one keeps only its first attribute, when that is a clean DRIVER or DSN, followed by
// ";..."; otherwise it is "...".
QString masked(const QString& connectionString);

// Inside other text (a statement, a message): every "PWD=" or "PASSWORD=" piece has its value
// replaced by "****". A braced value runs to its closing brace as above; a plain one ends at
// ";", a quote or a line end.
QString maskedInText(const QString& text);

} // namespace connstr
