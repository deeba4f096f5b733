#include "TdsCodec.h"

#include "lims/LimsError.h"

#include <QDateTime>
#include <QtEndian>
#include <cstring>
#include <limits>

namespace tds {

namespace {

quint16 readU16(const QByteArray& data, qsizetype at) {
    return qFromLittleEndian<quint16>(data.constData() + at);
}
quint32 readU32(const QByteArray& data, qsizetype at) {
    return qFromLittleEndian<quint32>(data.constData() + at);
}

QByteArray utf16(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

QString fromUtf16(const QByteArray& data, qsizetype at, qsizetype chars) {
    QString text;
    text.reserve(chars);
    for (qsizetype i = 0; i < chars; ++i)
        text.append(QChar(readU16(data, at + 2 * i)));
    return text;
}

// Collation SQL_Latin1_General_CP1_CI_AS.
const char kCollation[5] = {0x09, 0x04, char(0xD0), 0x00, 0x34};

enum class ColumnType { Int, BigInt, Float, DateTime, NVarChar, NVarCharMax };

constexpr qsizetype kMaxShortText = 4000; // characters of an NVARCHAR(4000)

bool isWhole(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// The wire type of a column from the values it holds: whole numbers as INT (BIGINT beyond its
// range), numbers with a fraction as FLOAT, dates as DATETIME, anything else (and a column of
// mixed kinds, or of nulls only) as NVARCHAR.
ColumnType columnType(const ResultSet& rows, int column) {
    ResultSet rs = rows;
    rs.moveFirst();
    bool any = false, whole = true, number = true, date = true, wide = false;
    qsizetype longest = 0;
    for (; !rs.atEnd(); rs.moveNext()) {
        const QVariant v = rs.value(column);
        if (v.isNull())
            continue;
        any = true;
        const bool w = isWhole(v);
        whole = whole && w;
        number = number && (w || v.typeId() == QMetaType::Double);
        date = date && (v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate);
        if (w) {
            const qlonglong n = v.toLongLong();
            wide = wide || n > std::numeric_limits<qint32>::max() ||
                   n < std::numeric_limits<qint32>::min();
        }
        longest = qMax(longest, v.toString().size());
    }
    if (!any)
        return ColumnType::NVarChar;
    if (whole)
        return wide ? ColumnType::BigInt : ColumnType::Int;
    if (number)
        return ColumnType::Float;
    if (date)
        return ColumnType::DateTime;
    return longest > kMaxShortText ? ColumnType::NVarCharMax : ColumnType::NVarChar;
}

QString textOf(const QVariant& v) {
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return v.toString();
}

} // namespace

QByteArray packets(quint8 type, const QByteArray& payload, int packetSize, bool endOfMessage) {
    QByteArray out;
    const int chunk = qMax(512, packetSize) - kHeaderSize;
    quint8 packetId = 1;
    qsizetype at = 0;
    do {
        const qsizetype n = qMin<qsizetype>(chunk, payload.size() - at);
        const bool last = at + n >= payload.size();
        char header[kHeaderSize];
        header[0] = char(type);
        header[1] = char(last && endOfMessage ? kStatusEndOfMessage : 0);
        qToBigEndian<quint16>(quint16(n + kHeaderSize), header + 2);
        header[4] = header[5] = 0; // server process id
        header[6] = char(packetId++);
        header[7] = 0;
        out.append(header, kHeaderSize);
        out.append(payload.constData() + at, n);
        at += n;
    } while (at < payload.size());
    return out;
}

QByteArray preLoginResponse() {
    // Option tokens: type, offset and length (big-endian), then 0xFF and the option data.
    struct Option {
        quint8 token;
        QByteArray data;
    };
    const Option options[] = {
        {0x00, QByteArray("\x10\x00\x00\x00\x00\x00", 6)}, // version 16.0.0.0
        {0x01, QByteArray("\x02", 1)},                     // encryption not supported
        {0x02, QByteArray("\x00", 1)},                     // instance: the default one
        {0x03, QByteArray()},                              // thread id: none
        {0x04, QByteArray("\x00", 1)},                     // MARS off
    };
    const int count = int(std::size(options));
    QByteArray head, data;
    quint16 offset = quint16(count * 5 + 1);
    for (const Option& o : options) {
        char entry[5];
        entry[0] = char(o.token);
        qToBigEndian<quint16>(quint16(offset + data.size()), entry + 1);
        qToBigEndian<quint16>(quint16(o.data.size()), entry + 3);
        head.append(entry, 5);
        data.append(o.data);
    }
    head.append(char(0xFF));
    return head + data;
}

QString unscramblePassword(const QByteArray& scrambled) {
    QByteArray plain = scrambled;
    for (char& c : plain) {
        const quint8 b = quint8(c) ^ 0xA5;
        c = char(quint8((b << 4) | (b >> 4)));
    }
    return fromUtf16(plain, 0, plain.size() / 2);
}

QByteArray scramblePassword(const QString& password) {
    QByteArray bytes = utf16(password);
    for (char& c : bytes) {
        const quint8 b = quint8(c);
        c = char(quint8((b << 4) | (b >> 4)) ^ 0xA5);
    }
    return bytes;
}

std::optional<quint32> negotiatedVersion(quint32 asked) {
    static const quint32 known[] = {kVersion74,     kVersion73B, kVersion73A, kVersion72,
                                    kVersion71Rev1, kVersion71,  kVersion70};
    for (const quint32 v : known) {
        if (asked >= v)
            return v;
    }
    return std::nullopt;
}

quint32 loginAckVersion(quint32 negotiated) {
    if (negotiated == kVersion70)
        return 0x07000000;
    if (negotiated == kVersion71)
        return 0x07010000;
    return negotiated;
}

std::optional<Login7> parseLogin7(const QByteArray& payload) {
    // The fixed part: 86 bytes up to TDS 7.1, 94 from 7.2 on.
    if (payload.size() < 86)
        return std::nullopt;
    Login7 login;
    login.tdsVersion = readU32(payload, 4);
    if (payload.size() < (login.tdsVersion >= kVersion72 ? 94 : 86))
        return std::nullopt;
    login.packetSize = readU32(payload, 8);
    // Offset and length (in characters) pairs from byte 36 on.
    auto field = [&](qsizetype at, QString& out) {
        const quint16 offset = readU16(payload, at);
        const quint16 chars = readU16(payload, at + 2);
        if (qsizetype(offset) + 2 * qsizetype(chars) > payload.size())
            return false;
        out = fromUtf16(payload, offset, chars);
        return true;
    };
    bool ok = field(36, login.hostName) && field(40, login.userName) && field(48, login.appName) &&
              field(52, login.serverName) && field(68, login.database);
    const quint16 pwOffset = readU16(payload, 44);
    const quint16 pwChars = readU16(payload, 46);
    if (qsizetype(pwOffset) + 2 * qsizetype(pwChars) > payload.size())
        ok = false;
    else
        login.password = unscramblePassword(payload.mid(pwOffset, 2 * pwChars));
    if (!ok)
        return std::nullopt;
    return login;
}

std::optional<QString> batchText(const QByteArray& payload) {
    qsizetype at = 0;
    // TDS 7.2 and later put ALL_HEADERS (its own total length first) before the text.
    if (payload.size() >= 4) {
        const quint32 total = readU32(payload, 0);
        if (total >= 4 && total <= quint32(payload.size()) && total < 4096)
            at = total;
    }
    if ((payload.size() - at) % 2 != 0)
        return std::nullopt;
    return fromUtf16(payload, at, (payload.size() - at) / 2);
}

void TokenWriter::u16(quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    m_bytes.append(b, 2);
}
void TokenWriter::u32(quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    m_bytes.append(b, 4);
}
void TokenWriter::u64(quint64 v) {
    char b[8];
    qToLittleEndian(v, b);
    m_bytes.append(b, 8);
}
void TokenWriter::bVarChar(const QString& text) {
    const QString t = text.left(255);
    u8(quint8(t.size()));
    m_bytes.append(utf16(t));
}
void TokenWriter::usVarChar(const QString& text) {
    const QString t = text.left(65535);
    u16(quint16(t.size()));
    m_bytes.append(utf16(t));
}

void TokenWriter::envChange(quint8 type, const QString& newValue, const QString& oldValue) {
    const QByteArray n = utf16(newValue.left(255)), o = utf16(oldValue.left(255));
    u8(0xE3);
    u16(quint16(1 + 1 + n.size() + 1 + o.size()));
    u8(type);
    bVarChar(newValue);
    bVarChar(oldValue);
}

void TokenWriter::envChangeCollation() {
    if (m_before71)
        return;
    u8(0xE3);
    u16(quint16(1 + 1 + 5 + 1));
    u8(7);
    u8(5);
    m_bytes.append(kCollation, 5);
    u8(0);
}

void TokenWriter::loginAck(quint32 tdsVersion, const QString& programName) {
    const QString name = programName.left(255);
    u8(0xAD);
    u16(quint16(1 + 4 + 1 + 2 * name.size() + 4));
    u8(1); // SQL_TSQL
    char version[4];
    qToBigEndian(tdsVersion, version); // the acknowledged version is sent most significant first
    m_bytes.append(version, 4);
    bVarChar(name);
    m_bytes.append("\x10\x00\x00\x00", 4); // program version 16.0.0.0
}

void TokenWriter::message(qint32 number, quint8 state, quint8 severity, const QString& text,
                          const QString& serverName) {
    const QString msg = text.left(4000);
    const QString server = serverName.left(128);
    u8(severity > 10 ? 0xAA : 0xAB);
    const int lineSize = m_before72 ? 2 : 4;
    u16(quint16(4 + 1 + 1 + 2 + 2 * msg.size() + 1 + 2 * server.size() + 1 + lineSize));
    u32(quint32(number));
    u8(state);
    u8(severity);
    usVarChar(msg);
    bVarChar(server);
    bVarChar(QString()); // procedure name
    if (m_before72)      // line number
        u16(1);
    else
        u32(1);
}

void TokenWriter::done(quint16 status, quint16 command, quint64 rowCount) {
    u8(0xFD);
    u16(status);
    u16(command);
    if (m_before72)
        u32(quint32(qMin<quint64>(rowCount, 0xFFFFFFFFu)));
    else
        u64(rowCount);
}

int TokenWriter::resultSet(const ResultSet& rows, int maxRows) {
    const QStringList names = rows.columns();
    QVector<ColumnType> types;
    types.reserve(names.size());
    for (int c = 0; c < names.size(); ++c) {
        // Before 7.2 there is no NVARCHAR(MAX): longer texts are cut to NVARCHAR(4000).
        const ColumnType type = columnType(rows, c);
        types.append(m_before72 && type == ColumnType::NVarCharMax ? ColumnType::NVarChar : type);
    }

    u8(0x81); // COLMETADATA
    u16(quint16(names.size()));
    for (int c = 0; c < names.size(); ++c) {
        if (m_before72) // user type
            u16(0);
        else
            u32(0);
        u16(0x0001); // nullable
        switch (types[c]) {
        case ColumnType::Int:
            u8(0x26);
            u8(4);
            break;
        case ColumnType::BigInt:
            u8(0x26);
            u8(8);
            break;
        case ColumnType::Float:
            u8(0x6D);
            u8(8);
            break;
        case ColumnType::DateTime:
            u8(0x6F);
            u8(8);
            break;
        case ColumnType::NVarChar:
            u8(0xE7);
            u16(quint16(2 * kMaxShortText));
            if (!m_before71)
                m_bytes.append(kCollation, 5);
            break;
        case ColumnType::NVarCharMax:
            u8(0xE7);
            u16(0xFFFF);
            m_bytes.append(kCollation, 5); // from 7.2 on only
            break;
        }
        bVarChar(names[c]);
    }

    static const QDate kEpoch(1900, 1, 1);
    int written = 0;
    ResultSet rs = rows;
    for (rs.moveFirst(); !rs.atEnd() && (maxRows < 0 || written < maxRows); rs.moveNext()) {
        u8(0xD1); // ROW
        for (int c = 0; c < names.size(); ++c) {
            const QVariant v = rs.value(c);
            const bool null = v.isNull();
            switch (types[c]) {
            case ColumnType::Int:
                u8(null ? 0 : 4);
                if (!null)
                    u32(quint32(qint32(v.toLongLong())));
                break;
            case ColumnType::BigInt:
                u8(null ? 0 : 8);
                if (!null)
                    u64(quint64(v.toLongLong()));
                break;
            case ColumnType::Float: {
                u8(null ? 0 : 8);
                if (!null) {
                    const double d = v.toDouble();
                    quint64 bits;
                    std::memcpy(&bits, &d, sizeof bits);
                    u64(bits);
                }
                break;
            }
            case ColumnType::DateTime: {
                u8(null ? 0 : 8);
                if (!null) {
                    const QDateTime dt = v.toDateTime();
                    const qint64 days = kEpoch.daysTo(dt.date());
                    const qint64 ms = dt.time().msecsSinceStartOfDay();
                    u32(quint32(qint32(days)));
                    u32(quint32((ms * 300 + 500) / 1000)); // 1/300 s since midnight
                }
                break;
            }
            case ColumnType::NVarChar:
                if (null) {
                    u16(0xFFFF);
                } else {
                    const QByteArray text = utf16(textOf(v).left(kMaxShortText));
                    u16(quint16(text.size()));
                    m_bytes.append(text);
                }
                break;
            case ColumnType::NVarCharMax:
                if (null) {
                    u64(~quint64(0));
                } else {
                    // Partially length-prefixed: total length, one chunk, a zero terminator.
                    const QByteArray text = utf16(textOf(v));
                    u64(quint64(text.size()));
                    if (!text.isEmpty()) {
                        u32(quint32(text.size()));
                        m_bytes.append(text);
                    }
                    u32(0);
                }
                break;
            }
        }
        ++written;
    }
    return written;
}

Severity severityOf(qint32 number) {
    switch (number) {
    case 0:
        return {0, 1};
    case LimsErrors::kSyntax:
    case LimsErrors::kUnclosedQuote:
    case 113: // a comment without its end
    case 137: // an undeclared variable
    case 195: // an unknown SET option
        return {15, 1};
    case LimsErrors::kMissingParameter:
        return {16, 4};
    case LimsErrors::kInvalidObject:
    case LimsErrors::kInvalidColumn:
        return {16, 1};
    case LimsErrors::kNoSuchProcedure:
        return {16, 62};
    case LimsErrors::kConversion:
        return {16, 5};
    case LimsErrors::kTooManyArguments:
    case LimsErrors::kNotAParameter:
        return {16, 2};
    case LimsErrors::kTooManyRefused:
        return {20, 1}; // the connection is closed
    default:
        return {16, 1};
    }
}

} // namespace tds
