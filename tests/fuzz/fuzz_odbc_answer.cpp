// Reading the LIMS's answer as the ODBC connector and its callers do: a text column put together
// from the pieces a driver hands over, diagnostic records turned into the error list, and the
// ERROR and MESSAGE of a procedure's answer row.
//
// Input: the first byte chooses the reader; the rest drives a simulated driver (buffer size,
// where it stops knowing the total, where it fails, the value) or builds the answer rows.

#include "FuzzInput.h"
#include "FuzzSupport.h"

#include "db/LimsAnswer.h"
#include "db/LimsValue.h"
#include "db/OdbcAnswer.h"

#include <sql.h>
#include <sqlext.h>
#include <vector>

namespace {

using Next = odbcanswer::TextPieces::Next;

// A driver as the ODBC rules allow one to answer SQLGetData for a text column: as many
// characters as fit with their terminator, the length left before the call (or SQL_NO_TOTAL
// while the value does not fit), SQL_SUCCESS_WITH_INFO while it was cut, SQL_NO_DATA once all
// was given. Joining the pieces must give the whole value back.
void textPieces(fuzz::Input& in) {
    const qsizetype bufferChars = 2 + in.u8() % 63;
    const uint8_t flags = in.u8();
    const bool null = flags & 1;
    const int failAt = (flags & 2) ? int(in.u8() % 8) : -1;
    const uint8_t noTotal = in.u8(); // bit k: call k does not know the total
    const QByteArray raw = in.rest();
    const QString value(reinterpret_cast<const QChar*>(raw.constData()), raw.size() / 2);

    odbcanswer::TextPieces pieces;
    std::vector<char16_t> buffer(size_t(bufferChars) + 8, u'\xAAAA');
    qsizetype at = 0;
    bool given = false; // the last piece went out
    const int maxCalls = int(value.size() / (bufferChars - 1)) + 3;
    for (int call = 0;; ++call) {
        if (call > maxCalls)
            __builtin_trap(); // the reader asks for more than the value holds
        int rc = SQL_SUCCESS;
        qint64 indicator = 0;
        if (null) {
            indicator = SQL_NULL_DATA;
        } else if (given) {
            rc = SQL_NO_DATA;
        } else {
            const qsizetype left = value.size() - at;
            const qsizetype n = qMin(left, bufferChars - 1);
            std::memcpy(buffer.data(), value.utf16() + at, size_t(n) * sizeof(char16_t));
            buffer[size_t(n)] = 0;
            const bool cut = n < left;
            indicator = (cut && (noTotal >> (call % 8)) & 1) ? SQL_NO_TOTAL : left * 2;
            rc = cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
            at += n;
            given = !cut;
        }
        if (call == failAt)
            rc = SQL_ERROR;
        switch (pieces.add(rc, indicator, buffer.data(), bufferChars)) {
        case Next::Call:
            continue;
        case Next::Done:
            if (null || call == failAt || pieces.text() != value)
                __builtin_trap();
            return;
        case Next::Null:
            if (!null || call == failAt)
                __builtin_trap();
            return;
        case Next::Failed:
            if (call != failAt)
                __builtin_trap();
            return;
        }
    }
}

// A diagnostic record: a failure is never taken for information (number 0 marks that), and the
// message is what the driver wrote, cut to the buffer.
void diagnostic(fuzz::Input& in) {
    const QString state = QString::fromLatin1(in.bytes(5));
    const qint32 native = qint32(in.u32());
    const qsizetype bufferChars = 1 + in.u8() % 64;
    const qint16 length = qint16(in.u16());
    const QByteArray raw = in.rest();
    const QString message(reinterpret_cast<const QChar*>(raw.constData()), raw.size() / 2);
    // What a driver writes into the buffer: the message cut to fit, and its terminator.
    std::vector<char16_t> buffer(size_t(bufferChars), 0);
    const qsizetype written = qMin(message.size(), bufferChars - 1);
    std::memcpy(buffer.data(), message.utf16(), size_t(written) * sizeof(char16_t));
    buffer[size_t(written)] = 0;

    const qint32 generic = qint32(0x80004005u);
    const QString text = odbcanswer::diagnosticText(buffer.data(), length, bufferChars);
    const DbError e = odbcanswer::diagnosticError(state, native, text, generic);
    const bool informational = state.startsWith(QLatin1String("01"));
    if (informational != (e.number == 0))
        __builtin_trap();
    if (state == QLatin1String("HYT00") && e.number != kQueryTimeoutError)
        __builtin_trap();
    if (length >= 0 && text.size() > bufferChars - 1)
        __builtin_trap();
    if (length >= 0 && length <= written && text != message.left(length))
        __builtin_trap();
    if (odbcanswer::linkBroken(state) != state.startsWith(QLatin1String("08")))
        __builtin_trap();
}

// The answer row of a LIMS procedure: ERROR and MESSAGE of any kind, in any case, among other
// columns. Only ERROR 0 accepts; what is accepted is never refused nor raised.
void answerRows(fuzz::Input& in) {
    static const QStringList known{QStringLiteral("ERROR"), QStringLiteral("MESSAGE"),
                                   QStringLiteral("CURR_USER"), QStringLiteral("RACK_DESC")};
    ResultSet rs = fuzz::resultSet(in, known);
    for (int row = 0; row <= rs.rowCount(); ++row, rs.moveNext()) {
        const LimsAnswer answer = readLimsAnswer(rs);
        const QVariant error = rs.value(QStringLiteral("ERROR"));
        if (answer.hasError == error.isNull())
            __builtin_trap();
        if (answer.accepted() && (answer.refused() || answer.raised() || !answer.hasError))
            __builtin_trap();
        if (answer.raised() && !answer.refused())
            __builtin_trap();
        if (answer.refused() != (answer.hasError && !answer.accepted()))
            __builtin_trap();
        // A whole number beyond an int is no number the bench takes: refused and raised alike.
        if (error.typeId() == QMetaType::LongLong && limsInt(error)) {
            const qlonglong n = error.toLongLong();
            if (answer.accepted() != (n == 0) || answer.raised() != (n > 0))
                __builtin_trap();
        }
        if (answer.message != rs.text(QStringLiteral("MESSAGE")))
            __builtin_trap();
        (void)limsDateTime(error);
        (void)limsDateTime(rs.value(QStringLiteral("MESSAGE")));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    switch (in.u8() % 3) {
    case 0:
        textPieces(in);
        break;
    case 1:
        diagnostic(in);
        break;
    default:
        answerRows(in);
        break;
    }
    return 0;
}
