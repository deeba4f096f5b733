#pragma once

#include "lims/LimsError.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

// Reading the T-SQL texts the bench sends: a tokenizer, a reader of procedure calls and a
// translator of the few selects and updates into SQLite SQL whose values are all bound
// parameters.
namespace tsql {

enum class TokenKind { Word, Variable, String, Number, Symbol };

struct Token {
    TokenKind kind;
    // Word: the name as written (dotted parts joined by "."); Variable: "@name"; String: the
    // value with doubled quotes undone; Number and Symbol: the text.
    QString text;
    qsizetype begin = 0; // offsets of the token in the statement text
    qsizetype end = 0;
};

// Splits a statement into tokens; throws LimsError for an unclosed quote or a stray character.
QList<Token> tokenize(const QString& sql);

struct Argument {
    QString name;             // "@name" as written, empty for a positional argument
    QVariant value;           // QString, qlonglong, double or null
    qsizetype valueBegin = 0; // offsets of the value as written in the statement
    qsizetype valueEnd = 0;
};

struct ProcedureCall {
    QString procedure; // as written, e.g. "labrack.dbo.set_PC_Bath"
    QList<Argument> arguments;
};

// A call "[exec] name arg, arg, ..." with named ("@x = v") or positional values; nothing when
// the statement is not a call. Throws LimsError for a malformed call.
std::optional<ProcedureCall> parseCall(const QList<Token>& tokens);

// One table-valued source a select may name.
struct SourceObject {
    QString sqliteName; // table or view, or the text of a sub-select with ?1.. for its arguments
    int argumentCount = -1; // -1: a table or view; otherwise a function with this many arguments
    bool updatable = false;
};
using ObjectResolver = std::function<std::optional<SourceObject>(const QString& name)>;

struct Translation {
    QString sql;
    QVariantList params;
    bool returnsRows = true;
};

// Translates a select or an update into SQLite SQL: "(nolock)" hints dropped, three-part names
// resolved, every literal made a parameter, every other name quoted as a column. Anything
// outside this small grammar is refused with a LimsError.
std::optional<Translation> translateQuery(const QList<Token>& tokens,
                                          const ObjectResolver& resolve);

// The SQLite functions a translation may call (lower case): the only ones the embedded LIMS
// lets a translated statement run.
const QSet<QString>& translatedFunctions();

// Which arguments of procedure calls are secrets.
struct SecretArguments {
    // procedure as written; position counts the positional arguments from 0 (-1 for a named
    // one); name is "@name" as written, empty for a positional argument.
    std::function<bool(const QString& procedure, int position, const QString& name)> isSecret;
    // Names (of procedures or parameters) after which a text that cannot be read as a call is
    // hidden altogether.
    QStringList markers;
    // A procedure the LIMS has (empty: every one): a call to any other is refused, and a password
    // could hide in it under any name (a misspelt procedure, sp_executesql), so all its values
    // are hidden.
    std::function<bool(const QString& procedure)> isKnown;
};

struct MaskedText {
    QString text;
    // The secret values as written, quotes included.
    QStringList hidden;
    // The text could not be read (it cannot run) and was cut after a marker.
    bool cut = false;
    // The text reads as a procedure call.
    bool call = false;
};

// The statement text with every secret argument's value, however it is written (quoted,
// unquoted, a number, by position or by name, any spacing or letter case), replaced by "****",
// and the values of "PWD="/"PASSWORD=" pieces too. A readable text that is no call keeps every
// word; only its quoted literals from the first secret marker on are hidden. A text that
// cannot be read at all is cut after the marker.
MaskedText maskStatement(const QString& sql, const SecretArguments& secrets);
QString maskSecrets(const QString& sql, const SecretArguments& secrets);
// A message about the statement (its error text) with the secrets that maskStatement found
// hidden: each hidden value replaced by "****"; when the statement was cut, the message's text
// after its error number is hidden.
QString maskMessage(const QString& message, const MaskedText& statement);

} // namespace tsql
