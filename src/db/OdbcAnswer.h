#pragma once

#include "db/LimsConnector.h"

#include <QString>

// The parts of reading an ODBC answer that need no driver, so that they can be tested with any
// driver behaviour: a text column put together from the pieces SQLGetData hands over, and a
// diagnostic record turned into an entry of the error list.
namespace odbcanswer {

// Collects a text column read in pieces. Each SQLGetData call (SQL_C_WCHAR) is handed over with
// its return code, its length indicator and the buffer it filled.
class TextPieces {
public:
    enum class Next {
        Call,   // a piece was taken, more follow: call SQLGetData again
        Done,   // text() is the whole value
        Null,   // the value is null
        Failed, // the driver failed
    };
    // bufferChars is the buffer's size in characters, its terminator included.
    Next add(int rc, qint64 indicator, const char16_t* buffer, qsizetype bufferChars);
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

// A diagnostic record as an entry of the error list: informational records (SQLSTATE class 01)
// carry number 0; a query time-out (HYT00) carries kQueryTimeoutError; other records the native
// error, or genericError when the driver gives 0.
DbError diagnosticError(const QString& sqlState, qint32 native, const QString& text,
                        qint32 genericError);
// Whether a record's SQLSTATE says that the link to the server is broken (class 08).
bool linkBroken(const QString& sqlState);
// A record's message: the length the driver gives, cut to what its buffer (bufferChars
// characters, the terminator included) holds.
QString diagnosticText(const char16_t* message, qint64 length, qsizetype bufferChars);

} // namespace odbcanswer
