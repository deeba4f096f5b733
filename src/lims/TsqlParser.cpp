/*
 * Reads T-SQL statement text into tokens and builds three things from them: a procedure call with
 * its arguments, a SQLite translation of a small select/update grammar in which every literal
 * becomes a bound parameter, and a masked copy of the text for display. tokenize is the first step
 * in each case: parseCall and translateQuery take its token list, and maskStatement runs tokenize
 * and then parseCall and uses each token's begin/end offsets to replace values in the original
 * text. maskMessage takes the MaskedText that maskStatement produced (its hidden values and cut
 * flag) to mask an error message about the same statement. Both masking paths end in
 * connstr::maskedInText.
 */
#include "lims/TsqlParser.h"

#include "db/ConnectionString.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace tsql {

namespace {

// Only letters, '_' and '#' may start a word; digits and '$' may only continue one (isWordChar),
// so "1abc" never starts a word.
bool isWordStart(QChar c) {
    return c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('#');
}
bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('#') ||
           c == QLatin1Char('$');
}

// The one syntax error shape used by the tokenizer and both parsers; callers pass shown() for a
// token so that a string value never reaches the message.
LimsError syntaxNear(const QString& what) {
    return LimsError{LimsErrors::kSyntax, QStringLiteral("Incorrect syntax near '%1'.").arg(what)};
}

// The token as the error text may show it; a string's value stays out of messages, as it may be
// a password.
QString shown(const Token& t) {
    return t.kind == TokenKind::String ? QStringLiteral("<string>") : t.text;
}

// Case-insensitive, and only against Word tokens; a bracketed name is a Word with its brackets
// dropped, so "[exec]" matches "exec" too.
bool isWord(const Token& t, const char* word) {
    return t.kind == TokenKind::Word &&
           t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}
// Symbols are compared exactly, as they have no letter case.
bool isSymbol(const Token& t, const char* symbol) {
    return t.kind == TokenKind::Symbol && t.text == QLatin1String(symbol);
}

// Whether a value written at offset begins a quoted string ('x' or N'x').
bool tokenIsString(const QString& sql, qsizetype begin) {
    const QStringView rest = QStringView(sql).mid(begin);
    return rest.startsWith(QLatin1Char('\'')) ||
           rest.startsWith(QLatin1String("N'"), Qt::CaseInsensitive);
}

// Text without a dot is tried as an integer first; if that overflows (e.g. twenty nines),
// toLongLong fails and the double path is used instead. Text with a dot is always a double: "1.5"
// gives 1.5. Number tokens never carry a sign, because '-' is its own Symbol, so the sign arrives
// through negative.
QVariant numberValue(const QString& text, bool negative) {
    bool ok = false;
    if (!text.contains(QLatin1Char('.'))) {
        const qlonglong v = text.toLongLong(&ok);
        if (ok)
            return QVariant(negative ? -v : v);
    }
    const double d = text.toDouble(&ok);
    return QVariant(negative ? -d : d);
}

// The T-SQL functions the translator accepts, with the SQLite function each becomes.
const QHash<QString, QString>& functionNames() {
    // Built once on first use; keys are lower case, and most map to themselves except len to
    // length and isnull to ifnull. The values also make up translatedFunctions.
    static const QHash<QString, QString> names{
        {QStringLiteral("charindex"), QStringLiteral("charindex")},
        {QStringLiteral("isnumeric"), QStringLiteral("isnumeric")},
        {QStringLiteral("count"), QStringLiteral("count")},
        {QStringLiteral("max"), QStringLiteral("max")},
        {QStringLiteral("min"), QStringLiteral("min")},
        {QStringLiteral("sum"), QStringLiteral("sum")},
        {QStringLiteral("avg"), QStringLiteral("avg")},
        {QStringLiteral("upper"), QStringLiteral("upper")},
        {QStringLiteral("lower"), QStringLiteral("lower")},
        {QStringLiteral("ltrim"), QStringLiteral("ltrim")},
        {QStringLiteral("rtrim"), QStringLiteral("rtrim")},
        {QStringLiteral("len"), QStringLiteral("length")},
        {QStringLiteral("isnull"), QStringLiteral("ifnull")},
        {QStringLiteral("coalesce"), QStringLiteral("coalesce")},
        {QStringLiteral("abs"), QStringLiteral("abs")}};
    return names;
}

} // namespace

// A single left-to-right scan in which each loop pass starts at the first character of a token, a
// space or a comment. Each token's begin/end are half-open offsets into sql, which maskStatement
// relies on to cut values out of the original text.
QList<Token> tokenize(const QString& sql) {
    // Text after a NUL is lost to whatever reads it as a C string (a driver, a log): such a
    // statement could be shown otherwise than it runs.
    if (sql.contains(QChar(u'\0')))
        throw LimsError{LimsErrors::kRefused,
                        QStringLiteral("The statement holds a NUL character; it was not run.")};
    QList<Token> tokens;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        if (c.isSpace()) {
            ++i;
            continue;
        }
        // A "--" comment runs up to the newline, which the next pass skips as a space; a comment
        // with no newline ends the scan.
        if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            while (i < n && sql.at(i) != QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            const qsizetype close = sql.indexOf(QStringLiteral("*/"), i + 2);
            if (close < 0)
                throw LimsError{113, QStringLiteral("Missing end comment mark '*/'.")};
            i = close + 2;
            continue;
        }
        const qsizetype begin = i;
        // An N counts as a prefix only when a quote follows it directly; any other N is read as a
        // word. begin stays on the N, so the token's span includes the prefix.
        const bool national = (c == QLatin1Char('N') || c == QLatin1Char('n')) && i + 1 < n &&
                              sql.at(i + 1) == QLatin1Char('\'');
        if (c == QLatin1Char('\'') || national) {
            i += national ? 2 : 1;
            QString value;
            bool closed = false;
            while (i < n) {
                // A doubled quote inside a string stands for one quote: 'it''s' gives the value
                // it's, and i moves past both quotes.
                if (sql.at(i) == QLatin1Char('\'')) {
                    if (i + 1 < n && sql.at(i + 1) == QLatin1Char('\'')) {
                        value += QLatin1Char('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value += sql.at(i++);
            }
            if (!closed)
                throw LimsError{
                    LimsErrors::kUnclosedQuote,
                    QStringLiteral("Unclosed quotation mark after the character string.")};
            // end is just past the closing quote; because text holds the unescaped value, only the
            // offsets give back the string as written.
            tokens.append(Token{TokenKind::String, value, begin, i});
            continue;
        }
        // A variable is '@' followed by word characters or more '@', so "@@rowcount" is one token;
        // a lone "@" is a syntax error.
        if (c == QLatin1Char('@')) {
            ++i;
            while (i < n && (isWordChar(sql.at(i)) || sql.at(i) == QLatin1Char('@')))
                ++i;
            if (i == begin + 1)
                throw syntaxNear(QStringLiteral("@"));
            tokens.append(Token{TokenKind::Variable, sql.mid(begin, i - begin), begin, i});
            continue;
        }
        // A word is one or more parts, each plain or bracketed, joined by dots; brackets are
        // dropped, so [lab].dbo.[x y] becomes "lab.dbo.x y". A bracketed part ends at the first
        // ']', with no escape for a doubled one.
        if (isWordStart(c) || c == QLatin1Char('[')) {
            QString name;
            for (;;) {
                if (i < n && sql.at(i) == QLatin1Char('[')) {
                    const qsizetype close = sql.indexOf(QLatin1Char(']'), i + 1);
                    if (close < 0)
                        throw LimsError{LimsErrors::kSyntax,
                                        QStringLiteral("Unclosed quotation mark after the name.")};
                    name += sql.mid(i + 1, close - i - 1);
                    i = close + 1;
                } else if (i < n && isWordStart(sql.at(i))) {
                    const qsizetype start = i;
                    while (i < n && isWordChar(sql.at(i)))
                        ++i;
                    name += sql.mid(start, i - start);
                } else {
                    throw syntaxNear(name + QLatin1Char('.'));
                }
                // A dot continues the name only when a name part follows it: in "a.5" the word
                // ends at "a" and ".5" becomes a number, while a dot before anything else reaches
                // the final syntax error.
                if (i + 1 < n && sql.at(i) == QLatin1Char('.') &&
                    (isWordStart(sql.at(i + 1)) || sql.at(i + 1) == QLatin1Char('['))) {
                    name += QLatin1Char('.');
                    ++i;
                    continue;
                }
                break;
            }
            tokens.append(Token{TokenKind::Word, name, begin, i});
            continue;
        }
        // A number is digits with an optional dot and fraction, so ".5" and "5." are both read. A
        // letter directly after it is refused: "12ab" fails near '12a', and "1e5" fails the same
        // way, so there is no exponent form.
        if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && sql.at(i + 1).isDigit())) {
            while (i < n && sql.at(i).isDigit())
                ++i;
            if (i < n && sql.at(i) == QLatin1Char('.')) {
                ++i;
                while (i < n && sql.at(i).isDigit())
                    ++i;
            }
            if (i < n && isWordStart(sql.at(i)))
                throw syntaxNear(sql.mid(begin, i - begin + 1));
            tokens.append(Token{TokenKind::Number, sql.mid(begin, i - begin), begin, i});
            continue;
        }
        static const QStringList twoChar{QStringLiteral("<="), QStringLiteral(">="),
                                         QStringLiteral("<>"), QStringLiteral("!=")};
        // At the last character mid returns a single character, which is never one of the pairs.
        const QString pair = sql.mid(i, 2);
        if (twoChar.contains(pair)) {
            tokens.append(Token{TokenKind::Symbol, pair, begin, i + 2});
            i += 2;
            continue;
        }
        // Any character in none of the branches above, such as a lone '!', '.' or '"', ends in a
        // syntax error.
        if (QStringLiteral("(),=*<>+-/%;").contains(c)) {
            tokens.append(Token{TokenKind::Symbol, QString(c), begin, i + 1});
            ++i;
            continue;
        }
        throw syntaxNear(QString(c));
    }
    return tokens;
}

// Works on a copy so that trailing semicolons can be dropped. Returns nothing for an empty
// statement, one that does not start with a word, or one that starts with a statement keyword; any
// other first word is taken as a procedure name, so "getRack 5" is a call to getRack without
// "exec".
std::optional<ProcedureCall> parseCall(const QList<Token>& input) {
    QList<Token> tokens = input;
    while (!tokens.isEmpty() && isSymbol(tokens.last(), ";"))
        tokens.removeLast();
    if (tokens.isEmpty() || tokens.first().kind != TokenKind::Word)
        return std::nullopt;
    qsizetype i = 0;
    if (isWord(tokens.first(), "exec") || isWord(tokens.first(), "execute")) {
        i = 1;
        // "exec" must be followed by a name; the error shows the next token, or "exec" itself when
        // nothing follows.
        if (i >= tokens.size() || tokens.at(i).kind != TokenKind::Word)
            throw syntaxNear(i < tokens.size() ? shown(tokens.at(i)) : tokens.first().text);
    } else {
        static const QSet<QString> statements{
            QStringLiteral("select"), QStringLiteral("update"),  QStringLiteral("insert"),
            QStringLiteral("delete"), QStringLiteral("create"),  QStringLiteral("drop"),
            QStringLiteral("alter"),  QStringLiteral("declare"), QStringLiteral("set"),
            QStringLiteral("with"),   QStringLiteral("begin"),   QStringLiteral("truncate"),
            QStringLiteral("merge"),  QStringLiteral("use"),     QStringLiteral("grant"),
            QStringLiteral("if"),     QStringLiteral("while"),   QStringLiteral("print")};
        // The first word is compared in lower case against the statement keywords above.
        if (statements.contains(tokens.first().text.toLower()))
            return std::nullopt;
    }
    ProcedureCall call;
    call.procedure = tokens.at(i).text;
    ++i;
    while (i < tokens.size()) {
        Argument arg;
        if (tokens.at(i).kind == TokenKind::Variable) {
            // A named argument needs "=" right after its variable; otherwise the error names the
            // variable.
            if (i + 1 >= tokens.size() || !isSymbol(tokens.at(i + 1), "="))
                throw LimsError{137, QStringLiteral("Must declare the scalar variable \"%1\".")
                                         .arg(tokens.at(i).text)};
            arg.name = tokens.at(i).text;
            i += 2;
            if (i >= tokens.size())
                throw syntaxNear(QStringLiteral("="));
        }
        const Token& t = tokens.at(i);
        // These offsets span the value as written, and maskStatement replaces exactly this span.
        arg.valueBegin = t.begin;
        arg.valueEnd = t.end;
        if (t.kind == TokenKind::String) {
            arg.value = t.text;
            ++i;
        } else if (t.kind == TokenKind::Number) {
            arg.value = numberValue(t.text, false);
            ++i;
        } else if ((isSymbol(t, "-") || isSymbol(t, "+")) && i + 1 < tokens.size() &&
                   tokens.at(i + 1).kind == TokenKind::Number) {
            arg.value = numberValue(tokens.at(i + 1).text, isSymbol(t, "-"));
            arg.valueEnd = tokens.at(i + 1).end;
            i += 2;
        } else if (isWord(t, "null")) {
            arg.value = QVariant();
            ++i;
        } else if (t.kind == TokenKind::Word && !t.text.contains(QLatin1Char('.'))) {
            // A bare word is passed as text, as a T-SQL procedure call allows.
            arg.value = t.text;
            ++i;
        } else {
            throw syntaxNear(shown(t));
        }
        call.arguments.append(arg);
        // After each value comes either the end or a comma followed by another value; a trailing
        // comma is refused. Named and positional arguments may appear in any order.
        if (i < tokens.size()) {
            if (!isSymbol(tokens.at(i), ","))
                throw syntaxNear(shown(tokens.at(i)));
            ++i;
            if (i >= tokens.size())
                throw syntaxNear(QStringLiteral(","));
        }
    }
    return call;
}

// One pass over the tokens builds pieces that are joined with spaces at the end. The pass tracks
// three things: expectObject (the next word must resolve to an object), inFromList (a comma
// introduces another object) and depth (parenthesis nesting).
std::optional<Translation> translateQuery(const QList<Token>& input,
                                          const ObjectResolver& resolve) {
    QList<Token> tokens = input;
    while (!tokens.isEmpty() && isSymbol(tokens.last(), ";"))
        tokens.removeLast();
    if (tokens.isEmpty())
        return std::nullopt;
    const bool isSelect = isWord(tokens.first(), "select");
    const bool isUpdate = isWord(tokens.first(), "update");
    if (!isSelect && !isUpdate)
        return std::nullopt;

    static const QSet<QString> keywords{
        QStringLiteral("select"), QStringLiteral("distinct"), QStringLiteral("from"),
        QStringLiteral("where"),  QStringLiteral("and"),      QStringLiteral("or"),
        QStringLiteral("not"),    QStringLiteral("is"),       QStringLiteral("null"),
        QStringLiteral("in"),     QStringLiteral("like"),     QStringLiteral("between"),
        QStringLiteral("union"),  QStringLiteral("all"),      QStringLiteral("order"),
        QStringLiteral("by"),     QStringLiteral("asc"),      QStringLiteral("desc"),
        QStringLiteral("as"),     QStringLiteral("group"),    QStringLiteral("having"),
        QStringLiteral("set"),    QStringLiteral("update"),   QStringLiteral("exists"),
        QStringLiteral("case"),   QStringLiteral("when"),     QStringLiteral("then"),
        QStringLiteral("else"),   QStringLiteral("end"),      QStringLiteral("join"),
        QStringLiteral("inner"),  QStringLiteral("left"),     QStringLiteral("outer"),
        QStringLiteral("on")};
    // Names in the from list's place: a word there must be a LIMS object.
    static const QSet<QString> objectIntroducers{QStringLiteral("from"), QStringLiteral("join"),
                                                 QStringLiteral("update")};
    static const QSet<QString> fromListEnders{QStringLiteral("where"),  QStringLiteral("union"),
                                              QStringLiteral("order"),  QStringLiteral("group"),
                                              QStringLiteral("having"), QStringLiteral("on"),
                                              QStringLiteral("set"),    QStringLiteral("join"),
                                              QStringLiteral("inner"),  QStringLiteral("left")};
    const QHash<QString, QString>& functions = functionNames();
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));

    Translation out;
    out.returnsRows = isSelect;
    QStringList pieces;
    bool expectObject = false;
    bool inFromList = false;
    int depth = 0;
    // Appends the value and returns its 1-based placeholder in order of appearance: the first
    // literal becomes ?1, the second ?2.
    const auto param = [&](const QVariant& value) {
        out.params.append(value);
        return QStringLiteral("?%1").arg(out.params.size());
    };
    // Only plain identifiers are accepted as column names, so a bracketed name with a space in it
    // ("x y") is refused; the name is emitted in brackets.
    const auto quoteName = [&](const QString& name) {
        if (!plainName.match(name).hasMatch())
            throw LimsError{LimsErrors::kInvalidColumn,
                            QStringLiteral("Invalid column name '%1'.").arg(name)};
        return QStringLiteral("[%1]").arg(name);
    };

    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens.at(i);
        // Locking hints mean nothing to the embedded store: "(nolock)" and "with (nolock)".
        if (isSymbol(t, "(") && i + 2 < tokens.size() && isWord(tokens.at(i + 1), "nolock") &&
            isSymbol(tokens.at(i + 2), ")")) {
            i += 2;
            continue;
        }
        // "with (nolock)" is four tokens; at "with" the "(" check above fails, so this one handles
        // it.
        if (isWord(t, "with") && i + 3 < tokens.size() && isSymbol(tokens.at(i + 1), "(") &&
            isWord(tokens.at(i + 2), "nolock") && isSymbol(tokens.at(i + 3), ")")) {
            i += 3;
            continue;
        }
        switch (t.kind) {
        case TokenKind::String:
            pieces.append(param(t.text));
            break;
        case TokenKind::Number:
            pieces.append(param(numberValue(t.text, false)));
            break;
        case TokenKind::Variable:
            throw LimsError{137,
                            QStringLiteral("Must declare the scalar variable \"%1\".").arg(t.text)};
        case TokenKind::Symbol:
            // Only trailing semicolons were stripped, so one found here would start a second
            // statement and is refused.
            if (t.text == QLatin1String(";"))
                throw LimsError{LimsErrors::kSyntax,
                                QStringLiteral("Only one statement can run at a time.")};
            // An opening parenthesis cancels a pending object, so in "from (select ...)" the inner
            // FROM sets expectObject again. A closing parenthesis ends the from list.
            if (t.text == QLatin1String("(")) {
                ++depth;
                expectObject = false;
            } else if (t.text == QLatin1String(")")) {
                --depth;
                inFromList = false;
            } else if (t.text == QLatin1String(",") && inFromList) {
                expectObject = true;
            }
            pieces.append(t.text);
            break;
        case TokenKind::Word: {
            const QString lower = t.text.toLower();
            if (expectObject) {
                expectObject = false;
                inFromList = true;
                QString name = t.text;
                // An unqualified name is looked up as lab.dbo.<name>, while a qualified name is
                // passed as written; the error shows the name as the statement wrote it.
                if (!name.contains(QLatin1Char('.')))
                    name = QStringLiteral("lab.dbo.") + name;
                const std::optional<SourceObject> object = resolve(name);
                if (!object)
                    throw LimsError{LimsErrors::kInvalidObject,
                                    QStringLiteral("Invalid object name '%1'.").arg(t.text)};
                // Only the word right after UPDATE (token 1, the target) must be updatable;
                // objects named later in the same statement are not checked for this.
                if (isUpdate && i == 1 && !object->updatable)
                    throw LimsError{4406, QStringLiteral("Update or insert of view or function "
                                                         "'%1' failed.")
                                              .arg(t.text)};
                // A negative argumentCount marks a table or view, which is emitted under its
                // SQLite name in brackets.
                if (object->argumentCount < 0) {
                    pieces.append(QStringLiteral("[%1]").arg(object->sqliteName));
                    break;
                }
                // A table-valued function: its literal arguments become the sub-select's values.
                qsizetype j = i + 1;
                if (j >= tokens.size() || !isSymbol(tokens.at(j), "("))
                    throw LimsError{216, QStringLiteral("Parameters were not supplied for the "
                                                        "function '%1'.")
                                             .arg(t.text)};
                ++j;
                QStringList args;
                while (j < tokens.size() && !isSymbol(tokens.at(j), ")")) {
                    const Token& a = tokens.at(j);
                    if (a.kind == TokenKind::String)
                        args.append(param(a.text));
                    else if (a.kind == TokenKind::Number)
                        args.append(param(numberValue(a.text, false)));
                    else if (isWord(a, "null"))
                        args.append(param(QVariant()));
                    else
                        throw syntaxNear(shown(a));
                    ++j;
                    if (j < tokens.size() && isSymbol(tokens.at(j), ","))
                        ++j;
                }
                // The tokens ran out before the closing ")".
                if (j >= tokens.size())
                    throw syntaxNear(t.text);
                if (args.size() != object->argumentCount)
                    throw LimsError{313, QStringLiteral("An insufficient number of arguments were "
                                                        "supplied for the procedure or function "
                                                        "%1.")
                                             .arg(t.text)};
                QString sub = object->sqliteName;
                // Each "{k}" in the sub-select text is replaced by the k-th argument's
                // placeholder; for example, when the arguments became ?2 and ?3, "{1}" becomes ?2.
                // The alias is the last dotted part ("lab.dbo.fnX" gives AS [fnX]), and i = j
                // resumes the loop after the ")".
                for (int k = int(args.size()); k >= 1; --k)
                    sub.replace(QStringLiteral("{%1}").arg(k), args.at(k - 1));
                pieces.append(QStringLiteral("(%1) AS [%2]").arg(sub, t.text.section('.', -1)));
                i = j;
                break;
            }
            // FROM, JOIN and UPDATE make the next word an object; the enders close the from list.
            // JOIN is in both sets, but only the first branch runs for it.
            if (objectIntroducers.contains(lower)) {
                expectObject = true;
                inFromList = false;
            } else if (fromListEnders.contains(lower)) {
                inFromList = false;
            }
            // Keywords are emitted in upper case. A function name counts only when "(" follows it,
            // so a column named count with no parenthesis is quoted as a column.
            if (keywords.contains(lower)) {
                pieces.append(lower.toUpper());
            } else if (functions.contains(lower) && i + 1 < tokens.size() &&
                       isSymbol(tokens.at(i + 1), "(")) {
                pieces.append(functions.value(lower));
            } else if (t.text.count(QLatin1Char('.')) == 1) {
                pieces.append(quoteName(t.text.section('.', 0, 0)) + QLatin1Char('.') +
                              quoteName(t.text.section('.', 1, 1)));
            } else if (t.text.contains(QLatin1Char('.'))) {
                throw LimsError{LimsErrors::kInvalidObject,
                                QStringLiteral("Invalid object name '%1'.").arg(t.text)};
            } else {
                pieces.append(quoteName(t.text));
            }
            break;
        }
        }
    }
    // Nesting is checked only once the whole statement has been read.
    if (depth != 0)
        throw LimsError{LimsErrors::kSyntax,
                        QStringLiteral("Incorrect syntax: unbalanced parentheses.")};
    // The statement ended right after FROM, JOIN, UPDATE or a from-list comma, with no object
    // name.
    if (expectObject)
        throw LimsError{LimsErrors::kSyntax,
                        QStringLiteral("Incorrect syntax near the end of the statement.")};
    out.sql = pieces.join(QLatin1Char(' '));
    return out;
}

const QSet<QString>& translatedFunctions() {
    // Holds the table's values, the SQLite names, so it contains "length" and "ifnull" but not
    // "len" or "isnull".
    static const QSet<QString> names = [] {
        QSet<QString> set;
        for (const QString& name : functionNames())
            set.insert(name);
        return set;
    }();
    return names;
}

// Parse errors are caught here and not passed on: they leave call empty and set readable to false.
// The result then follows one of three cases: a call has its secret arguments hidden, readable
// text that is no call has literals hidden from the first marker on, and unreadable text
// containing a marker is cut after it.
MaskedText maskStatement(const QString& sql, const SecretArguments& secrets) {
    MaskedText out;
    out.text = sql;
    std::optional<QList<Token>> tokens;
    std::optional<ProcedureCall> call;
    bool readable = true;
    try {
        tokens = tokenize(sql);
        call = parseCall(*tokens);
    } catch (const LimsError&) {
        readable = false;
    }
    // Where the first name that marks a secret begins, if anywhere (a comment or a literal
    // included).
    qsizetype first = -1;
    QString marker;
    for (const QString& m : secrets.markers) {
        // A case-insensitive substring search over the whole text, so a marker inside a comment or
        // a literal counts too.
        const qsizetype at = sql.indexOf(m, 0, Qt::CaseInsensitive);
        if (at >= 0 && (first < 0 || at < first)) {
            first = at;
            marker = m;
        }
    }
    // Values are replaced from the end, so that earlier offsets stay valid.
    const auto hideFromEnd = [&](const QList<QPair<qsizetype, qsizetype>>& spans) {
        // The spans are gathered in ascending order, so walking them backwards keeps every earlier
        // offset valid; hidden therefore receives the values last-first.
        for (auto it = spans.crbegin(); it != spans.crend(); ++it) {
            const qsizetype length = it->second - it->first;
            out.hidden.append(sql.mid(it->first, length));
            out.text.replace(it->first, length,
                             tokenIsString(sql, it->first) ? QStringLiteral("'****'")
                                                           : QStringLiteral("****"));
        }
    };
    if (call) {
        out.call = true;
        QList<QPair<qsizetype, qsizetype>> hide;
        int position = 0;
        // When isKnown is empty, no procedure counts as unknown, and only isSecret decides.
        const bool unknown = secrets.isKnown && !secrets.isKnown(call->procedure);
        for (const Argument& arg : call->arguments) {
            // Only positional arguments advance position: for "p 'a', @x='b', 'c'" the positions
            // are 0, -1 and 1.
            const int at = arg.name.isEmpty() ? position++ : -1;
            if (unknown || (secrets.isSecret && secrets.isSecret(call->procedure, at, arg.name)))
                hide.append({arg.valueBegin, arg.valueEnd});
        }
        hideFromEnd(hide);
    } else if (readable && first >= 0) {
        // Readable text that is no call (a query, which runs): everything stays but the quoted
        // literals from the marker on, and a value given to a secret parameter's name.
        QList<QPair<qsizetype, qsizetype>> hide;
        for (qsizetype i = 0; i < tokens->size(); ++i) {
            const Token& t = tokens->at(i);
            // Tokens ending at or before the marker stay visible; a string that contains the
            // marker is hidden.
            if (t.end <= first)
                continue;
            if (t.kind == TokenKind::String) {
                hide.append({t.begin, t.end});
            } else if (t.kind == TokenKind::Variable && i + 2 < tokens->size() &&
                       isSymbol(tokens->at(i + 1), "=") &&
                       tokens->at(i + 2).kind != TokenKind::String &&
                       std::any_of(secrets.markers.cbegin(), secrets.markers.cend(),
                                   [&](const QString& m) {
                                       return t.text.compare(m, Qt::CaseInsensitive) == 0;
                                   })) {
                hide.append({tokens->at(i + 2).begin, tokens->at(i + 2).end});
                ++i;
            }
        }
        hideFromEnd(hide);
    } else if (first >= 0) {
        // A text that cannot be read (a malformed call, an unclosed quote) never runs: hide
        // everything after the first name that marks a secret.
        out.text = sql.left(first + marker.size()) + (marker.startsWith(QLatin1Char('@'))
                                                          ? QStringLiteral(" = ****")
                                                          : QStringLiteral(" ****"));
        out.cut = true;
    }
    // Applied in every case, including when nothing above was hidden.
    out.text = connstr::maskedInText(out.text);
    return out;
}

// Same as maskStatement, with only the masked text returned.
QString maskSecrets(const QString& sql, const SecretArguments& secrets) {
    return maskStatement(sql, secrets).text;
}

QString maskMessage(const QString& message, const MaskedText& statement) {
    QString out = message;
    if (statement.cut) {
        // For a cut statement, only a leading "Error[n]" survives: "Error[-5] bad 'x" gives
        // "Error[-5] ****", and a message without that prefix becomes "****".
        static const QRegularExpression number(QStringLiteral("^Error\\[-?\\d+\\]"));
        const QRegularExpressionMatch m = number.match(message);
        return (m.hasMatch() ? m.captured(0) + QLatin1Char(' ') : QString()) +
               QStringLiteral("****");
    }
    // Every place of the message that holds a hidden value, found in the message as it came:
    // replacing one value after another would search the masks already written, and a value
    // such as "*" would then grow the text fourfold with each value.
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    for (const QString& value : statement.hidden) {
        // The value as written and as read (quotes undone).
        QStringList forms{value};
        // A value written in quotes is also searched in its read form: "'it''s'" gives the forms
        // 'it''s' and it's. A value written as N'...' starts with N, so only its written form is
        // searched.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')))
            forms.append(
                value.mid(1, value.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'")));
        for (const QString& form : forms) {
            // An empty form, such as the read form of '', would match at every offset without ever
            // advancing the search.
            if (form.isEmpty())
                continue;
            for (qsizetype at = message.indexOf(form); at >= 0;
                 at = message.indexOf(form, at + form.size()))
                spans.emplace_back(at, at + form.size());
        }
    }
    if (!spans.empty()) {
        // Sorted by begin and then by end, so that spans can be merged in one pass.
        std::sort(spans.begin(), spans.end());
        QString masked;
        qsizetype copied = 0;    // the message is copied up to here
        qsizetype maskedTo = -1; // where the last mask ends; places touching it join it
        for (const auto& [begin, end] : spans) {
            // A span starting at or before the end of the last mask extends that mask rather than
            // opening another. For "abcdef" with spans [1,3) and [2,5), the result is "a****f".
            if (begin > maskedTo) {
                masked += QStringView(message).mid(copied, begin - copied);
                masked += QStringLiteral("****");
            }
            maskedTo = std::max(maskedTo, end);
            copied = maskedTo;
        }
        masked += QStringView(message).mid(copied);
        out = masked;
    }
    return connstr::maskedInText(out);
}

} // namespace tsql
