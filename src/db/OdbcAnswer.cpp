#include "db/OdbcAnswer.h"

#include <sql.h>
#include <sqlext.h>

namespace odbcanswer {

namespace {

// UTF-16 units as they stand. QString::fromUtf16 would take a U+FEFF or U+FFFE at the start as a
// byte order mark: dropped, or the rest read byte-swapped; a value's own character, or one that
// merely begins a piece, would be lost or garble its piece.
QString units(const char16_t* text, qsizetype length) {
    return QString(reinterpret_cast<const QChar*>(text), length);
}

} // namespace

TextPieces::Next TextPieces::add(int rc, qint64 indicator, const char16_t* buffer,
                                 qsizetype bufferChars) {
    if (rc == SQL_NO_DATA)
        return Next::Done;
    if (!SQL_SUCCEEDED(rc))
        return Next::Failed;
    if (indicator == SQL_NULL_DATA)
        return Next::Null;
    const qsizetype capacity = bufferChars - 1;
    qsizetype chars = capacity;
    if (indicator != SQL_NO_TOTAL && indicator / qsizetype(sizeof(char16_t)) < capacity)
        chars = indicator / qsizetype(sizeof(char16_t));
    m_text += units(buffer, chars);
    return rc == SQL_SUCCESS ? Next::Done : Next::Call;
}

DbError diagnosticError(const QString& sqlState, qint32 native, const QString& text,
                        qint32 genericError) {
    qint32 number = native;
    if (sqlState.startsWith(QLatin1String("01")))
        number = 0;
    else if (sqlState == QLatin1String("HYT00"))
        number = kQueryTimeoutError;
    else if (number == 0)
        number = genericError;
    return DbError{number, text};
}

bool linkBroken(const QString& sqlState) {
    return sqlState.startsWith(QLatin1String("08"));
}

QString diagnosticText(const char16_t* message, qint64 length, qsizetype bufferChars) {
    return units(message, qMin<qsizetype>(length, bufferChars - 1));
}

} // namespace odbcanswer
