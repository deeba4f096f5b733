#include "SessionSettings.h"

#include "lims/LimsError.h"
#include "lims/TsqlParser.h"

#include <QSet>
#include <limits>
#include <optional>

namespace sessionsettings {

namespace {

using tsql::Token;
using tsql::TokenKind;

constexpr qint32 kUndeclaredVariable = 137;
constexpr qint32 kUnknownOption = 195;
// Understood, but not something the training LIMS can do.
constexpr qint32 kNotSupported = 50000;

// Options set with ON or OFF, one or a comma-separated list of them.
const QSet<QString>& switches() {
    static const QSet<QString> names{
        QStringLiteral("nocount"),
        QStringLiteral("ansi_nulls"),
        QStringLiteral("ansi_padding"),
        QStringLiteral("ansi_warnings"),
        QStringLiteral("ansi_null_dflt_on"),
        QStringLiteral("ansi_null_dflt_off"),
        QStringLiteral("ansi_defaults"),
        QStringLiteral("concat_null_yields_null"),
        QStringLiteral("quoted_identifier"),
        QStringLiteral("arithabort"),
        QStringLiteral("arithignore"),
        QStringLiteral("numeric_roundabort"),
        QStringLiteral("cursor_close_on_commit"),
        QStringLiteral("xact_abort"),
        QStringLiteral("implicit_transactions"),
    };
    return names;
}

bool isWord(const Token& t, const char* word) {
    return t.kind == TokenKind::Word &&
           t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

bool isSymbol(const Token& t, const char* symbol) {
    return t.kind == TokenKind::Symbol && t.text == QLatin1String(symbol);
}

class Reader {
public:
    Reader(const QString& sql, const QList<Token>& tokens) : m_sql(sql), m_tokens(tokens) {}

    bool atEnd() const { return m_at >= m_tokens.size(); }
    const Token& peek() const { return m_tokens.at(m_at); }
    const Token& take() { return m_tokens.at(m_at++); }
    qsizetype position() const { return m_at; }

    // The token as written, for an error text (the last one when the statement ended early).
    QString shown(qsizetype at) const {
        if (m_tokens.isEmpty())
            return QString();
        const Token& t = m_tokens.at(qMin(at, m_tokens.size() - 1));
        return m_sql.mid(t.begin, qMin<qsizetype>(t.end - t.begin, 128));
    }
    DbError syntaxNear(qsizetype at) const {
        return DbError{LimsErrors::kSyntax,
                       QStringLiteral("Incorrect syntax near '%1'.").arg(shown(at))};
    }

private:
    const QString& m_sql;
    const QList<Token>& m_tokens;
    qsizetype m_at = 0;
};

DbError undeclared(const Token& variable) {
    return DbError{kUndeclaredVariable,
                   QStringLiteral("Must declare the scalar variable \"%1\".").arg(variable.text)};
}

// A whole number from min to max, with an optional minus sign.
std::optional<DbError> readNumber(Reader& r, const QString& option, qlonglong min, qlonglong max) {
    if (r.atEnd())
        return r.syntaxNear(r.position());
    const qsizetype start = r.position();
    if (r.peek().kind == TokenKind::Variable)
        return undeclared(r.peek());
    const bool negative = isSymbol(r.peek(), "-");
    if (negative)
        r.take();
    if (r.atEnd() || r.peek().kind != TokenKind::Number)
        return r.syntaxNear(r.atEnd() ? start : r.position());
    bool ok = false;
    const qlonglong value = r.take().text.toLongLong(&ok) * (negative ? -1 : 1);
    if (!ok)
        return r.syntaxNear(start);
    if (value < min || value > max)
        return DbError{kNotSupported, QStringLiteral("SET %1 takes a whole number from %2 to %3.")
                                          .arg(option.toUpper())
                                          .arg(min)
                                          .arg(max)};
    return std::nullopt;
}

// A name written as a word, [word], 'text' or N'text'.
std::optional<QString> readName(Reader& r) {
    if (r.atEnd() || (r.peek().kind != TokenKind::Word && r.peek().kind != TokenKind::String))
        return std::nullopt;
    return r.take().text;
}

std::optional<DbError> readSwitches(Reader& r, const QString& first) {
    QStringList options{first.toLower()};
    while (!r.atEnd() && isSymbol(r.peek(), ",")) {
        r.take();
        if (r.atEnd() || r.peek().kind != TokenKind::Word)
            return r.syntaxNear(r.position() - 1);
        const QString name = r.peek().text.toLower();
        if (!switches().contains(name))
            return DbError{
                kUnknownOption,
                QStringLiteral("'%1' is not a recognized SET option.").arg(r.shown(r.position()))};
        r.take();
        options.append(name);
    }
    if (r.atEnd())
        return r.syntaxNear(r.position());
    const bool on = isWord(r.peek(), "on");
    if (!on && !isWord(r.peek(), "off"))
        return r.syntaxNear(r.position());
    r.take();
    // A write under implicit transactions waits for a COMMIT or ROLLBACK; the training LIMS
    // commits every statement on its own, so a client relying on a rollback must hear it.
    if (on && options.contains(QStringLiteral("implicit_transactions")))
        return DbError{kNotSupported,
                       QStringLiteral("The training LIMS commits every statement on its own: SET "
                                      "IMPLICIT_TRANSACTIONS ON is not supported.")};
    return std::nullopt;
}

std::optional<DbError> readIsolationLevel(Reader& r) {
    for (const char* word : {"isolation", "level"}) {
        if (r.atEnd() || !isWord(r.peek(), word))
            return r.syntaxNear(r.position());
        r.take();
    }
    if (r.atEnd())
        return r.syntaxNear(r.position());
    // Every level is granted: statements run one at a time under the file's locking, which is at
    // least as strict as any of them.
    if (isWord(r.peek(), "read")) {
        r.take();
        if (r.atEnd() || !(isWord(r.peek(), "committed") || isWord(r.peek(), "uncommitted")))
            return r.syntaxNear(r.position());
        r.take();
        return std::nullopt;
    }
    if (isWord(r.peek(), "repeatable")) {
        r.take();
        if (r.atEnd() || !isWord(r.peek(), "read"))
            return r.syntaxNear(r.position());
        r.take();
        return std::nullopt;
    }
    if (isWord(r.peek(), "snapshot") || isWord(r.peek(), "serializable")) {
        r.take();
        return std::nullopt;
    }
    return r.syntaxNear(r.position());
}

// One SET statement, its SET word already taken.
std::optional<DbError> readSet(Reader& r) {
    if (r.atEnd())
        return r.syntaxNear(r.position());
    const Token& option = r.peek();
    if (option.kind == TokenKind::Variable)
        return undeclared(option);
    if (option.kind != TokenKind::Word)
        return r.syntaxNear(r.position());
    const QString name = option.text.toLower();
    const qsizetype at = r.position();
    r.take();
    if (switches().contains(name))
        return readSwitches(r, name);
    if (name == QLatin1String("textsize"))
        return readNumber(r, name, -1, std::numeric_limits<qint32>::max());
    if (name == QLatin1String("lock_timeout"))
        return readNumber(r, name, -1, std::numeric_limits<qint32>::max());
    if (name == QLatin1String("datefirst"))
        return readNumber(r, name, 1, 7);
    if (name == QLatin1String("dateformat")) {
        if (!r.atEnd() && r.peek().kind == TokenKind::Variable)
            return undeclared(r.peek());
        static const QSet<QString> orders{QStringLiteral("mdy"), QStringLiteral("dmy"),
                                          QStringLiteral("ymd"), QStringLiteral("ydm"),
                                          QStringLiteral("myd"), QStringLiteral("dym")};
        const qsizetype valueAt = r.position();
        const std::optional<QString> order = readName(r);
        if (!order)
            return r.syntaxNear(valueAt);
        if (!orders.contains(order->toLower()))
            return DbError{kNotSupported,
                           QStringLiteral("SET DATEFORMAT takes mdy, dmy, ymd, ydm, myd or dym.")};
        return std::nullopt;
    }
    if (name == QLatin1String("language")) {
        if (!r.atEnd() && r.peek().kind == TokenKind::Variable)
            return undeclared(r.peek());
        const qsizetype valueAt = r.position();
        const std::optional<QString> language = readName(r);
        if (!language)
            return r.syntaxNear(valueAt);
        // Another language would change the messages and the reading of dates, which the
        // training LIMS does not.
        if (language->compare(QLatin1String("us_english"), Qt::CaseInsensitive) != 0 &&
            language->compare(QLatin1String("english"), Qt::CaseInsensitive) != 0)
            return DbError{kNotSupported,
                           QStringLiteral("The training LIMS speaks us_english only: SET "
                                          "LANGUAGE %1 is not supported.")
                               .arg(r.shown(valueAt))};
        return std::nullopt;
    }
    if (name == QLatin1String("transaction"))
        return readIsolationLevel(r);
    return DbError{kUnknownOption,
                   QStringLiteral("'%1' is not a recognized SET option.").arg(r.shown(at))};
}

} // namespace

Batch split(const QString& batch) {
    Batch out;
    QList<Token> tokens;
    try {
        tokens = tsql::tokenize(batch);
    } catch (const LimsError&) {
        out.statement = batch; // the LIMS reads it again and answers the same error
        return out;
    }
    if (tokens.isEmpty() || !isWord(tokens.first(), "set")) {
        out.statement = batch;
        return out;
    }
    Reader r(batch, tokens);
    while (!r.atEnd() && isWord(r.peek(), "set")) {
        r.take();
        if (std::optional<DbError> error = readSet(r)) {
            out.errors.append(*error);
            return out;
        }
        ++out.settings;
        while (!r.atEnd() && isSymbol(r.peek(), ";"))
            r.take();
    }
    if (r.atEnd())
        return out;
    // A statement begins with a word; anything else is what is left of a malformed SET.
    if (r.peek().kind != TokenKind::Word) {
        out.errors.append(r.syntaxNear(r.position()));
        return out;
    }
    out.statement = batch.mid(r.peek().begin);
    return out;
}

} // namespace sessionsettings
