// The training LIMS server's session, driven over a socket pair as a client drives it: PRELOGIN,
// LOGIN7 (the good login or others), SQL batches, ATTENTION, messages of other types and bytes
// that are no packets at all, each message cut into packets of any size. Checked: every byte
// the server writes back is well-formed TDS (packets of the answer type, lengths and numbering
// consistent, each message a token stream whose tokens' lengths add up, ending with a final
// DONE), its log has one line per entry, and the good login's password never reaches the log.
//
// Input: the first bytes choose the server's faults; then a list of client messages, each a
// kind byte and what that kind reads.

#include "FuzzInput.h"
#include "FuzzSupport.h"

#include "LimsServer.h"
#include "ServerLogin.h"
#include "TdsCodec.h"
#include "lims/LimsError.h"

#include <QtEndian>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kUser = QStringLiteral("bench");
// Distinctive, so that finding it anywhere in the log means the login's password leaked.
const QString kPassword = QStringLiteral("Zq7#orvane-fuzz-pw-Kx9");

const quint32 kVersions[] = {tds::kVersion70, tds::kVersion71,  tds::kVersion71Rev1,
                             tds::kVersion72, tds::kVersion73A, tds::kVersion73B,
                             tds::kVersion74, 0x60000000,       0x75000000};

QByteArray utf16(const QString& text) {
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// A LOGIN7 message as a client writes it: the fixed part, then the texts it points at.
QByteArray login7(quint32 version, const QString& host, const QString& user,
                  const QString& password, const QString& app, const QString& database) {
    const int fixed = version >= tds::kVersion72 ? 94 : 86;
    QByteArray head(fixed, '\0');
    QByteArray tail;
    auto put32 = [&](int at, quint32 v) {
        qToLittleEndian(v, head.data() + at);
    };
    auto field = [&](int at, const QByteArray& bytes, qsizetype chars) {
        qToLittleEndian(quint16(fixed + tail.size()), head.data() + at);
        qToLittleEndian(quint16(chars), head.data() + at + 2);
        tail += bytes;
    };
    put32(4, version);
    put32(8, 4096);
    field(36, utf16(host), host.size());
    field(40, utf16(user), user.size());
    field(44, tds::scramblePassword(password), password.size());
    field(48, utf16(app), app.size());
    field(52, utf16(QStringLiteral("localhost")), 9);
    field(68, utf16(database), database.size());
    QByteArray message = head + tail;
    qToLittleEndian(quint32(message.size()), message.data());
    return message;
}

// A client's PRELOGIN: version, encryption off, no instance, thread id, MARS off.
QByteArray preLogin() {
    return QByteArray::fromHex("00001a0006"
                               "0100200001"
                               "0200210001"
                               "0300220004"
                               "0400260001"
                               "ff"
                               "0b0000000000" // version
                               "02"           // encryption not supported
                               "00"           // the default instance
                               "00000000"     // thread id
                               "00");         // MARS off
}

// Packets of a message, cut every `chunk` bytes; `lastStatus` is the final packet's status.
QByteArray packetsOf(quint8 type, const QByteArray& payload, int chunk, quint8 lastStatus) {
    QByteArray out;
    quint8 id = 1;
    qsizetype at = 0;
    do {
        const qsizetype n = qMin<qsizetype>(chunk, payload.size() - at);
        const bool last = at + n >= payload.size();
        char header[tds::kHeaderSize] = {
            char(type), char(last ? lastStatus : 0), 0, 0, 0, 0, char(id++), 0};
        qToBigEndian(quint16(n + tds::kHeaderSize), header + 2);
        out.append(header, tds::kHeaderSize);
        out.append(payload.constData() + at, n);
        at += n;
    } while (at < payload.size());
    return out;
}

// The client's side of the conversation, from the input. Passwords of the other logins are
// marked so that the server's own words cannot pass for one.
QByteArray clientStream(fuzz::Input& in, QStringList& passwords) {
    QByteArray stream;
    for (int messages = 0; messages < 24 && !in.atEnd(); ++messages) {
        const uint8_t kind = in.u8();
        const int chunk = 1 + in.u8() * 8;
        quint8 status = tds::kStatusEndOfMessage;
        if (kind & 0x80)
            status = in.u8(); // any status bits on the last packet, end of message or not
        switch (kind % 8) {
        case 0:
            stream += packetsOf(tds::kPreLogin, (kind & 0x40) ? in.bytes(in.u8()) : preLogin(),
                                chunk, status);
            break;
        case 1: {
            const quint32 version = kVersions[in.u8() % std::size(kVersions)];
            const QString host = in.text(), app = in.text(), database = in.text();
            stream += packetsOf(tds::kLogin7,
                                login7(version, host, (kind & 0x40) ? kUser.toUpper() : kUser,
                                       kPassword, app, database),
                                chunk, status);
            break;
        }
        case 2: {
            const quint32 version =
                (kind & 0x40) ? in.u32() : kVersions[in.u8() % std::size(kVersions)];
            const QString host = in.text(), user = in.text();
            const QString password = QStringLiteral("Pw\u00A7") + in.text();
            passwords << password;
            stream += packetsOf(tds::kLogin7, login7(version, host, user, password, {}, {}), chunk,
                                status);
            break;
        }
        case 3:
        case 4: {
            QByteArray payload;
            if (kind & 0x40) {
                // ALL_HEADERS: its total length, one transaction descriptor header.
                payload = QByteArray::fromHex("16000000"         // total length
                                              "12000000"         // this header's length
                                              "0200"             // transaction descriptor
                                              "0000000000000000" // no transaction
                                              "01000000");       // one request outstanding
            }
            payload += utf16(QString::fromUtf8(in.bytes(in.u16() % 2048)));
            stream += packetsOf(tds::kSqlBatch, payload, chunk, status);
            break;
        }
        case 5:
            stream += packetsOf(tds::kAttention, {}, chunk, status);
            break;
        case 6:
            stream += packetsOf(in.u8(), in.bytes(in.u8()), chunk, status);
            break;
        default:
            stream += in.bytes(in.u8() % 64); // no packet at all
            break;
        }
    }
    return stream;
}

// Answers a statement from its own text: rows of every wire type (whole numbers, beyond an
// int, fractions, dates, texts, nulls, a text too long for NVARCHAR(4000)), errors, messages.
StatementOutcome answer(const QString& sql) {
    StatementOutcome outcome;
    if (sql.contains(QLatin1String("error"), Qt::CaseInsensitive)) {
        outcome.errors.append(DbError{50010, QStringLiteral("Refused: ") + sql.left(60)});
        if (sql.contains(QLatin1String("refuse"), Qt::CaseInsensitive))
            outcome.errors.append(DbError{LimsErrors::kTooManyRefused, QStringLiteral("enough")});
        return outcome;
    }
    if (sql.contains(QLatin1String("info"), Qt::CaseInsensitive))
        outcome.errors.append(DbError{0, sql.left(80)});
    if (sql.startsWith(QLatin1String("exec"), Qt::CaseInsensitive))
        return outcome; // no rows
    const int columns = 1 + int(sql.size() % 7);
    const int rows = int(sql.size() % 5);
    QStringList names;
    for (int c = 0; c < columns; ++c)
        names << sql.mid(c * 3, 3 + c);
    QVector<ResultSet::Row> data;
    for (int r = 0; r < rows; ++r) {
        ResultSet::Row row;
        for (int c = 0; c < columns; ++c) {
            switch ((c + (r > 1 ? r : 0)) % 7) {
            case 0:
                row << qlonglong(r * 17 - 3);
                break;
            case 1:
                row << qlonglong(5'000'000'000LL + r);
                break;
            case 2:
                row << 1.5 * r;
                break;
            case 3:
                row << QDateTime(QDate(2026, 1, 5 + r), QTime(8, r));
                break;
            case 4:
                row << sql.mid(r, 40);
                break;
            case 5:
                row << QVariant();
                break;
            default:
                row << (sql.contains(QLatin1String("long")) ? sql.repeated(4001 / sql.size() + 1)
                                                            : sql.right(5));
                break;
            }
        }
        data << row;
    }
    outcome.rows = ResultSet(names, data);
    return outcome;
}

// Reads what the server wrote back, failing on anything that is not well-formed.
class AnswerCheck {
public:
    explicit AnswerCheck(bool mayEndCut) : m_mayEndCut(mayEndCut) {}

    void packets(const QByteArray& bytes) {
        QByteArray message;
        quint8 expectedId = 1;
        bool open = false;
        qsizetype at = 0;
        while (at < bytes.size()) {
            if (bytes.size() - at < tds::kHeaderSize)
                __builtin_trap();
            const char* h = bytes.constData() + at;
            const quint16 length = qFromBigEndian<quint16>(h + 2);
            if (quint8(h[0]) != tds::kTabularResult || (quint8(h[1]) & ~tds::kStatusEndOfMessage))
                __builtin_trap();
            if (length < tds::kHeaderSize || length > tds::kPacketSize ||
                length > bytes.size() - at || quint8(h[6]) != expectedId++)
                __builtin_trap();
            message.append(h + tds::kHeaderSize, length - tds::kHeaderSize);
            at += length;
            open = true;
            if (quint8(h[1]) & tds::kStatusEndOfMessage) {
                tokens(message, true);
                message.clear();
                expectedId = 1;
                open = false;
            }
        }
        if (open) {
            // Half an answer, when the server was told to drop the link after some rows.
            if (!m_mayEndCut)
                __builtin_trap();
            tokens(message, false);
        }
    }

private:
    enum class Type { IntN, FloatN, DateTimeN, NVarChar, NVarCharMax };

    void tokens(const QByteArray& m, bool complete) {
        if (m_messages++ == 0 && m == tds::preLoginResponse())
            return;
        m_m = &m;
        m_at = 0;
        m_columns.clear();
        int rows = 0;
        bool done = false;
        while (m_at < m.size()) {
            const quint8 token = u8();
            if (done && complete && !m_lastDoneMore)
                __builtin_trap(); // nothing follows a final DONE
            done = false;
            switch (token) {
            case 0xE3: {
                const qsizetype end = lengthEnd();
                const quint8 type = u8();
                if (type == 7) {
                    if (u8() != 5)
                        __builtin_trap();
                    skip(5);
                    if (u8() != 0)
                        __builtin_trap();
                } else {
                    skip(2 * qsizetype(u8()));
                    skip(2 * qsizetype(u8()));
                }
                if (m_at != end)
                    __builtin_trap();
                break;
            }
            case 0xAA:
            case 0xAB: {
                const qsizetype end = lengthEnd();
                skip(4);
                skip(1);
                const quint8 severity = u8();
                if ((token == 0xAA) != (severity > 10))
                    __builtin_trap();
                skip(2 * qsizetype(u16()));
                skip(2 * qsizetype(u8()));
                skip(2 * qsizetype(u8()));
                const qsizetype line = end - m_at;
                if (line != 2 && line != 4)
                    __builtin_trap();
                known(line == 2);
                skip(line);
                break;
            }
            case 0xAD: {
                const qsizetype end = lengthEnd();
                skip(1);
                const quint32 version = qFromBigEndian<quint32>(bytes(4));
                skip(2 * qsizetype(u8()));
                skip(4);
                if (m_at != end)
                    __builtin_trap();
                switch (version) {
                case 0x07000000:
                    m_tds70 = true;
                    known(true);
                    break;
                case 0x07010000:
                case tds::kVersion71Rev1:
                    known(true);
                    break;
                case tds::kVersion72:
                case tds::kVersion73A:
                case tds::kVersion73B:
                case tds::kVersion74:
                    known(false);
                    break;
                default:
                    __builtin_trap();
                }
                break;
            }
            case 0x81: {
                if (!m_before72)
                    __builtin_trap(); // rows before any login answer
                const quint16 count = u16();
                for (int c = 0; c < count; ++c) {
                    skip(*m_before72 ? 2 : 4);
                    skip(2);
                    const quint8 type = u8();
                    if (type == 0x26) {
                        const quint8 size = u8();
                        if (size != 4 && size != 8)
                            __builtin_trap();
                        m_columns.push_back({Type::IntN, size});
                    } else if (type == 0x6D || type == 0x6F) {
                        if (u8() != 8)
                            __builtin_trap();
                        m_columns.push_back({type == 0x6D ? Type::FloatN : Type::DateTimeN, 8});
                    } else if (type == 0xE7) {
                        const quint16 size = u16();
                        if (size == 0xFFFF) {
                            if (*m_before72)
                                __builtin_trap();
                            skip(5);
                            m_columns.push_back({Type::NVarCharMax, 0});
                        } else {
                            if (size != 8000)
                                __builtin_trap();
                            if (!m_tds70)
                                skip(5);
                            m_columns.push_back({Type::NVarChar, 8000});
                        }
                    } else {
                        __builtin_trap();
                    }
                    skip(2 * qsizetype(u8()));
                }
                break;
            }
            case 0xD1:
                if (m_columns.empty())
                    __builtin_trap();
                for (const Column& c : m_columns)
                    value(c);
                ++rows;
                break;
            case 0xFD: {
                if (!m_before72)
                    __builtin_trap();
                const quint16 status = u16();
                skip(2);
                const quint64 count = *m_before72 ? quint64(qFromLittleEndian<quint32>(bytes(4)))
                                                  : qFromLittleEndian<quint64>(bytes(8));
                if ((status & tds::kDoneCount) && count != quint64(rows))
                    __builtin_trap();
                m_lastDoneMore = status & tds::kDoneMore;
                done = true;
                break;
            }
            default:
                __builtin_trap();
            }
        }
        if (complete && (!done || m_lastDoneMore))
            __builtin_trap(); // a message ends with its final DONE
    }

    struct Column {
        Type type;
        int size;
    };

    void value(const Column& c) {
        switch (c.type) {
        case Type::IntN:
        case Type::FloatN:
        case Type::DateTimeN: {
            const quint8 n = u8();
            if (n != 0 && n != c.size)
                __builtin_trap();
            skip(n);
            break;
        }
        case Type::NVarChar: {
            const quint16 n = u16();
            if (n == 0xFFFF)
                break;
            if (n % 2 != 0 || n > c.size)
                __builtin_trap();
            skip(n);
            break;
        }
        case Type::NVarCharMax: {
            const quint64 total = qFromLittleEndian<quint64>(bytes(8));
            if (total == ~quint64(0))
                break;
            quint64 sum = 0;
            for (;;) {
                const quint32 n = qFromLittleEndian<quint32>(bytes(4));
                if (n == 0)
                    break;
                skip(n);
                sum += n;
            }
            if (sum != total || total % 2 != 0)
                __builtin_trap();
            break;
        }
        }
    }

    // The layout before TDS 7.2 (shorter DONE counts, message lines, user types) or after; the
    // whole conversation keeps the one it started with.
    void known(bool before72) {
        if (m_before72 && *m_before72 != before72)
            __builtin_trap();
        m_before72 = before72;
    }
    const char* bytes(qsizetype n) {
        if (n < 0 || m_m->size() - m_at < n)
            __builtin_trap(); // a token runs past its message
        const char* p = m_m->constData() + m_at;
        m_at += n;
        return p;
    }
    void skip(qsizetype n) { (void)bytes(n); }
    quint8 u8() { return quint8(*bytes(1)); }
    quint16 u16() { return qFromLittleEndian<quint16>(bytes(2)); }
    qsizetype lengthEnd() {
        const quint16 length = u16();
        if (m_m->size() - m_at < length)
            __builtin_trap();
        return m_at + length;
    }

    const bool m_mayEndCut;
    int m_messages = 0;
    const QByteArray* m_m = nullptr;
    qsizetype m_at = 0;
    std::optional<bool> m_before72;
    bool m_tds70 = false;
    bool m_lastDoneMore = false;
    std::vector<Column> m_columns;
};

// Whether a text can be read anywhere in the input as the client sent it: UTF-8 or Latin-1
// texts, UTF-16 at either alignment.
bool plainIn(const QByteArray& bytes, const QString& text) {
    return QString::fromUtf8(bytes).contains(text) || QString::fromLatin1(bytes).contains(text) ||
           QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()),
                              bytes.size() / 2)
               .contains(text) ||
           (bytes.size() > 1 &&
            QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 1),
                               (bytes.size() - 1) / 2)
                .contains(text));
}

const QString& passwordHash() {
    // One round: the fuzzer checks the protocol, not the hash's strength.
    static const QString hash = serverlogin::hashPassword(kPassword, 1);
    return hash;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t faults = in.u8();
    ServerOptions options;
    options.user = kUser;
    options.passwordHash = passwordHash();
    options.faults.refuseLogins = (faults & 0x07) == 1;
    options.faults.dropAfterRows = (faults & 0x08) ? int(faults >> 6) : -1;
    if ((faults & 0x07) == 2)
        options.faults.errors = {DbError{50020, QStringLiteral("The LIMS is resting.")}};
    options.maxMessageBytes = (faults & 0x30) == 0x30 ? 256 : 1024 * 1024;
    options.answer = answer;
    QStringList log;
    options.logLine = [&log](const QString& line) {
        log << line;
    };
    QStringList passwords{kPassword};
    const QByteArray client = clientStream(in, passwords);

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    QByteArray answers;
    {
        LimsServer server(options);
        std::thread session([&] { server.serveConnection(fds[1], QStringLiteral("10.0.0.7")); });
        std::thread writer([&] {
            qsizetype sent = 0;
            while (sent < client.size()) {
                const ssize_t n = ::send(fds[0], client.constData() + sent,
                                         size_t(client.size() - sent), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += n;
            }
            ::shutdown(fds[0], SHUT_WR);
        });
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::recv(fds[0], buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            answers.append(buffer, n);
        }
        writer.join();
        session.join();
    }
    ::close(fds[0]);
    ::close(fds[1]);

    AnswerCheck(options.faults.dropAfterRows >= 0).packets(answers);
    for (const QString& line : log) {
        if (line.indexOf(QLatin1Char('\n')) != line.size() - 1)
            __builtin_trap(); // a client's text made a log line of its own
    }
    const QString all = log.join(QString());
    for (const QString& password : passwords) {
        if (all.contains(password) && !plainIn(client, password))
            __builtin_trap();
    }
    return 0;
}
