#include "db/ReadOnlyStatements.h"

#include <QSet>
#include <QStringList>

namespace {

// The procedures the bench calls that only read (full names, compared without case).
const QSet<QString>& readProcedures() {
    static const QSet<QString> names{
        QStringLiteral("labrack.dbo.get_pc_history"),
        QStringLiteral("labrack.dbo.get_pc_bath_oldestrack"),
        QStringLiteral("labrack.dbo.get_racksample"),
        QStringLiteral("labrack.dbo.outstanding_racktests"),
        QStringLiteral("labrack.dbo.outstanding_racks"),
        QStringLiteral("labrack.dbo.get_rack_priority"),
        QStringLiteral("labrack.dbo.get_batch_samples"),
        QStringLiteral("labrack.dbo.get_batchracks_available"),
    };
    return names;
}

// Words that start or hide a change (or a second statement) wherever they stand.
const QSet<QString>& changingWords() {
    static const QSet<QString> words{
        QStringLiteral("insert"),    QStringLiteral("update"),     QStringLiteral("delete"),
        QStringLiteral("merge"),     QStringLiteral("into"),       QStringLiteral("exec"),
        QStringLiteral("execute"),   QStringLiteral("drop"),       QStringLiteral("create"),
        QStringLiteral("alter"),     QStringLiteral("truncate"),   QStringLiteral("grant"),
        QStringLiteral("revoke"),    QStringLiteral("deny"),       QStringLiteral("set"),
        QStringLiteral("declare"),   QStringLiteral("begin"),      QStringLiteral("commit"),
        QStringLiteral("rollback"),  QStringLiteral("save"),       QStringLiteral("waitfor"),
        QStringLiteral("bulk"),      QStringLiteral("openrowset"), QStringLiteral("opendatasource"),
        QStringLiteral("openquery"), QStringLiteral("dbcc"),       QStringLiteral("kill"),
        QStringLiteral("shutdown"),  QStringLiteral("backup"),     QStringLiteral("restore"),
        QStringLiteral("use"),       QStringLiteral("go"),         QStringLiteral("if"),
        QStringLiteral("while"),     QStringLiteral("raiserror"),  QStringLiteral("throw"),
    };
    return words;
}

// The statement's words outside its quoted texts, in lower case; false when it holds what
// the words cannot show (a statement separator, a comment, a text left open).
bool wordsOf(const QString& sql, QStringList& words) {
    QString word;
    const auto endWord = [&] {
        if (!word.isEmpty())
            words.append(word.toLower());
        word.clear();
    };
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A quoted text (QuotedID=No makes double quotes texts too); a doubled quote stays
            // inside it.
            endWord();
            qsizetype j = i + 1;
            for (;; ++j) {
                if (j >= sql.size())
                    return false;
                if (sql.at(j) == c) {
                    if (j + 1 < sql.size() && sql.at(j + 1) == c) {
                        ++j;
                        continue;
                    }
                    break;
                }
            }
            i = j;
            words.append(QStringLiteral("''"));
            continue;
        }
        if (c == QLatin1Char(';') || c == QLatin1Char('[') ||
            (c == QLatin1Char('-') && i + 1 < sql.size() && sql.at(i + 1) == QLatin1Char('-')) ||
            (c == QLatin1Char('/') && i + 1 < sql.size() && sql.at(i + 1) == QLatin1Char('*')))
            return false;
        if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') ||
            c == QLatin1Char('@') || c == QLatin1Char('#')) {
            word += c;
            continue;
        }
        endWord();
    }
    endWord();
    return true;
}

} // namespace

bool isReadOnlyStatement(const QString& sql) {
    QStringList words;
    if (!wordsOf(sql, words) || words.isEmpty())
        return false;
    qsizetype rest = 1;
    if (words.first() == QLatin1String("select")) {
        // A select that only reads: none of the changing words anywhere after it.
    } else {
        // A call: "exec name ...", or the name alone as a batch's first statement.
        qsizetype name = 0;
        if (words.first() == QLatin1String("exec") || words.first() == QLatin1String("execute"))
            name = 1;
        if (name >= words.size() || !readProcedures().contains(words.at(name)))
            return false;
        rest = name + 1;
    }
    for (qsizetype i = rest; i < words.size(); ++i) {
        if (changingWords().contains(words.at(i)))
            return false;
    }
    return true;
}
