#pragma once

#include "TdsCodec.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// A client that speaks the protocol by hand, for what a driver never sends: a login in a chosen
// version, a message of any size, silence. Blocking socket, every wait bounded.
class TdsTestClient {
public:
    // What an answer held, read token by token up to a result set (whose rows are not read).
    struct Answer {
        QList<qint32> errors;            // ERROR tokens' numbers
        std::optional<quint32> loginAck; // as LOGINACK wrote it
        bool done = false;               // a final DONE came
        bool rows = false;               // a result set began
    };

    TdsTestClient() = default;
    ~TdsTestClient() { close(); }
    TdsTestClient(const TdsTestClient&) = delete;
    TdsTestClient& operator=(const TdsTestClient&) = delete;

    bool connect(quint16 port) {
        close();
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    void close() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    // Sends bytes as they are; false when the server has closed the link meanwhile.
    bool sendRaw(const QByteArray& bytes) {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n =
                ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }
    bool sendMessage(quint8 type, const QByteArray& payload) {
        return sendRaw(tds::packets(type, payload));
    }

    // One whole message from the server; nothing when the link closed or nothing came in time.
    std::optional<QByteArray> readMessage(int timeoutMs = 10000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        QByteArray payload;
        for (;;) {
            char header[tds::kHeaderSize];
            if (!readExact(header, tds::kHeaderSize, until))
                return std::nullopt;
            const quint16 length = qFromBigEndian<quint16>(header + 2);
            if (length < tds::kHeaderSize)
                return std::nullopt;
            QByteArray body(length - tds::kHeaderSize, '\0');
            if (!readExact(body.data(), body.size(), until))
                return std::nullopt;
            payload.append(body);
            if (quint8(header[1]) & tds::kStatusEndOfMessage)
                return payload;
        }
    }

    // True when the server ends the link within the time (what it sends first is read and
    // dropped); false when the link is still open then.
    bool closedWithin(int timeoutMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        char buffer[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  until - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0)
                return false;
            pollfd p{m_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, int(left));
            if (ready < 0 && errno != EINTR)
                return true;
            if (ready <= 0)
                continue;
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno != EINTR))
                return true;
        }
    }

    // PRELOGIN and its answer, LOGIN7 and its answer.
    std::optional<Answer> logIn(const QString& user, const QString& password,
                                quint32 version = tds::kVersion74) {
        if (!sendMessage(tds::kPreLogin, preLogin()))
            return std::nullopt;
        if (!readMessage())
            return std::nullopt;
        if (!sendMessage(tds::kLogin7, login7(version, user, password)))
            return std::nullopt;
        const std::optional<QByteArray> answer = readMessage();
        if (!answer)
            return std::nullopt;
        m_before72 = version < tds::kVersion72;
        return parse(*answer, m_before72);
    }

    // A SQL batch (TDS 7.2 and later: with its ALL_HEADERS) and its answer.
    std::optional<Answer> batch(const QString& sql) {
        QByteArray payload;
        if (!m_before72) {
            // Total length, then one transaction descriptor header: no transaction, one request.
            const char headers[22] = {22, 0, 0, 0, 18, 0, 0, 0, 2, 0, 0,
                                      0,  0, 0, 0, 0,  0, 0, 1, 0, 0, 0};
            payload.append(headers, sizeof headers);
        }
        payload.append(utf16(sql));
        if (!sendMessage(tds::kSqlBatch, payload))
            return std::nullopt;
        const std::optional<QByteArray> answer = readMessage();
        if (!answer)
            return std::nullopt;
        return parse(*answer, m_before72);
    }

    static QByteArray preLogin() {
        // VERSION and ENCRYPTION (not supported), then the terminator.
        QByteArray head("\x00\x00\x0B\x00\x06\x01\x00\x11\x00\x01\xFF", 11);
        return head + QByteArray("\x09\x00\x00\x00\x00\x00\x02", 7);
    }

    // A LOGIN7 message: its fixed part is 86 bytes up to TDS 7.1 and 94 from 7.2 on.
    static QByteArray login7(quint32 version, const QString& user, const QString& password,
                             const QString& database = QStringLiteral("lab")) {
        const int fixed = version >= tds::kVersion72 ? 94 : 86;
        QByteArray out(fixed, '\0');
        QByteArray data;
        auto field = [&](int at, const QByteArray& bytes, int chars) {
            qToLittleEndian<quint16>(quint16(fixed + data.size()), out.data() + at);
            qToLittleEndian<quint16>(quint16(chars), out.data() + at + 2);
            data.append(bytes);
        };
        field(36, utf16(QStringLiteral("probe-host")), 10);
        field(40, utf16(user), int(user.size()));
        field(44, tds::scramblePassword(password), int(password.size()));
        field(48, utf16(QStringLiteral("probe")), 5);
        field(52, utf16(QStringLiteral("127.0.0.1")), 9);
        field(56, QByteArray(), 0);
        field(60, utf16(QStringLiteral("probe")), 5);
        field(64, QByteArray(), 0);
        field(68, utf16(database), int(database.size()));
        field(78, QByteArray(), 0); // SSPI
        field(82, QByteArray(), 0); // file to attach
        if (fixed == 94)
            field(86, QByteArray(), 0); // new password
        out.append(data);
        qToLittleEndian<quint32>(quint32(out.size()), out.data());
        qToLittleEndian<quint32>(version, out.data() + 4);
        qToLittleEndian<quint32>(4096, out.data() + 8);
        return out;
    }

    static Answer parse(const QByteArray& t, bool before72) {
        Answer a;
        qsizetype at = 0;
        auto u16 = [&](qsizetype p) {
            return qFromLittleEndian<quint16>(t.constData() + p);
        };
        while (at < t.size()) {
            const quint8 token = quint8(t[at]);
            if (token == 0xE3 || token == 0xAA || token == 0xAB || token == 0xAD) {
                if (at + 3 > t.size())
                    break;
                const quint16 length = u16(at + 1);
                if (token == 0xAA && length >= 4)
                    a.errors.append(qFromLittleEndian<qint32>(t.constData() + at + 3));
                if (token == 0xAD && length >= 5)
                    a.loginAck = qFromBigEndian<quint32>(t.constData() + at + 4);
                at += 3 + length;
            } else if (token == 0xFD || token == 0xFE || token == 0xFF) {
                const quint16 status = at + 3 <= t.size() ? u16(at + 1) : 0;
                at += 1 + 2 + 2 + (before72 ? 4 : 8);
                if (!(status & tds::kDoneMore)) {
                    // The final DONE ends the answer exactly when its layout was the right one.
                    a.done = at == t.size();
                    break;
                }
            } else {
                a.rows = token == 0x81;
                break;
            }
        }
        return a;
    }

    static QByteArray utf16(const QString& text) {
        QByteArray bytes;
        for (const QChar c : text) {
            bytes.append(char(c.unicode() & 0xFF));
            bytes.append(char(c.unicode() >> 8));
        }
        return bytes;
    }

private:
    bool readExact(char* buffer, qsizetype size, std::chrono::steady_clock::time_point until) {
        qsizetype got = 0;
        while (got < size) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  until - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0)
                return false;
            pollfd p{m_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, int(left));
            if (ready < 0 && errno != EINTR)
                return false;
            if (ready <= 0)
                continue;
            const ssize_t n = ::recv(m_fd, buffer + got, size_t(size - got), 0);
            if (n == 0 || (n < 0 && errno != EINTR))
                return false;
            if (n > 0)
                got += n;
        }
        return true;
    }

    int m_fd = -1;
    bool m_before72 = false;
};
