#include "db/ConnectionString.h"

namespace connstr {

namespace {

// The end of a braced value starting at open (the "{"): just past its closing brace, or the
// end of the text when it is never closed.
qsizetype bracedEnd(const QString& text, qsizetype open) {
    qsizetype i = open + 1;
    while (i < text.size()) {
        if (text.at(i) == QLatin1Char('}')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('}')) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return text.size();
}

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('@');
}

} // namespace

QList<Attribute> attributes(const QString& text) {
    QList<Attribute> list;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype semicolon = text.indexOf(QLatin1Char(';'), i);
        const qsizetype equals = text.indexOf(QLatin1Char('='), i);
        if (equals < 0 || (semicolon >= 0 && semicolon < equals)) {
            // A piece without "=": no attribute.
            if (semicolon < 0)
                break;
            i = semicolon + 1;
            continue;
        }
        Attribute a;
        a.key = text.mid(i, equals - i).trimmed();
        qsizetype v = equals + 1;
        while (v < n && text.at(v).isSpace() && text.at(v) != QLatin1Char('\n'))
            ++v;
        a.valueBegin = v;
        qsizetype end = v;
        if (v < n && text.at(v) == QLatin1Char('{'))
            end = bracedEnd(text, v);
        // Anything between a closing brace and the next ";" still belongs to this attribute.
        const qsizetype next = text.indexOf(QLatin1Char(';'), end);
        a.valueEnd = next < 0 ? n : next;
        a.value = text.mid(a.valueBegin, a.valueEnd - a.valueBegin);
        list.append(a);
        i = a.valueEnd + 1;
    }
    return list;
}

bool isPasswordKey(const QString& key) {
    return key.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0 ||
           key.compare(QLatin1String("PASSWORD"), Qt::CaseInsensitive) == 0;
}

namespace {

// The text with the value of every attribute whose key names a password replaced.
QString maskedAttributes(const QString& connectionString, const QList<Attribute>& list) {
    QString out = connectionString;
    // From the end, so that earlier offsets stay valid.
    for (qsizetype k = list.size() - 1; k >= 0; --k) {
        const Attribute& a = list.at(k);
        if (isPasswordKey(a.key))
            out.replace(a.valueBegin, a.valueEnd - a.valueBegin, QStringLiteral("****"));
    }
    return out;
}

// Whether an attribute's braced value never closes (it then takes the rest of the text).
bool isUnclosed(const QString& text, const Attribute& a) {
    if (a.valueBegin >= text.size() || text.at(a.valueBegin) != QLatin1Char('{'))
        return false;
    for (qsizetype i = a.valueBegin + 1; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('}'))
            continue;
        if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('}'))
            ++i;
        else
            return false;
    }
    return true;
}

} // namespace

bool isMalformed(const QString& connectionString) {
    const QList<Attribute> list = attributes(connectionString);
    for (const Attribute& a : list) {
        // A password's own unclosed brace masks all the rest with it.
        if (!isPasswordKey(a.key) && isUnclosed(connectionString, a))
            return true;
    }
    // A password piece anywhere but as an attribute of its own (inside another value's
    // braces, after a piece without "=") is read differently by different readers.
    const QString out = maskedAttributes(connectionString, list);
    return maskedInText(out) != out;
}

QString masked(const QString& connectionString) {
    const QList<Attribute> list = attributes(connectionString);
    if (!isMalformed(connectionString))
        return maskedAttributes(connectionString, list);
    // Nothing past the driver: which part of the rest is a password cannot be told.
    if (!list.isEmpty()) {
        const Attribute& first = list.first();
        const QString key = first.key;
        const QString piece = connectionString.left(first.valueEnd);
        if ((key.compare(QLatin1String("DRIVER"), Qt::CaseInsensitive) == 0 ||
             key.compare(QLatin1String("DSN"), Qt::CaseInsensitive) == 0) &&
            !isUnclosed(connectionString, first) && maskedInText(piece) == piece &&
            attributes(piece).size() == 1)
            return piece + QStringLiteral(";...");
    }
    return QStringLiteral("...");
}

QString maskedInText(const QString& text) {
    QString out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype keyLength = 0;
        if (i == 0 || !isWordChar(text.at(i - 1))) {
            for (const QLatin1String key : {QLatin1String("PASSWORD"), QLatin1String("PWD")}) {
                if (QStringView(text).mid(i, key.size()).compare(key, Qt::CaseInsensitive) == 0) {
                    keyLength = key.size();
                    break;
                }
            }
        }
        qsizetype v = i + keyLength;
        while (keyLength > 0 && v < n && text.at(v).isSpace())
            ++v;
        if (keyLength == 0 || v >= n || text.at(v) != QLatin1Char('=')) {
            out += text.at(i++);
            continue;
        }
        ++v;
        while (v < n && text.at(v).isSpace() && text.at(v) != QLatin1Char('\n'))
            ++v;
        qsizetype end = v;
        if (v < n && text.at(v) == QLatin1Char('{'))
            end = bracedEnd(text, v);
        {
            // Whatever follows a closing brace up to the delimiter belongs to the value too.
            while (end < n && text.at(end) != QLatin1Char(';') &&
                   text.at(end) != QLatin1Char('\'') && text.at(end) != QLatin1Char('"') &&
                   text.at(end) != QLatin1Char('\n') && text.at(end) != QLatin1Char('\r'))
                ++end;
        }
        out += QStringView(text).mid(i, v - i);
        out += QStringLiteral("****");
        i = end;
    }
    return out;
}

} // namespace connstr
