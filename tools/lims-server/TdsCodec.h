#pragma once

#include "db/LimsConnector.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The pieces of SQL Server's wire protocol (TDS 7.x) that the LIMS server speaks: packet framing,
// the pre-login and login exchange, and the tokens of an answer (column metadata, rows, errors,
// informational messages, DONE). Everything little-endian unless said otherwise.
namespace tds {

enum PacketType : quint8 {
    kSqlBatch = 0x01,
    kRpc = 0x03,
    kTabularResult = 0x04,
    kAttention = 0x06,
    kTransactionManager = 0x0E,
    kLogin7 = 0x10,
    kPreLogin = 0x12,
};

constexpr int kHeaderSize = 8;
constexpr quint8 kStatusEndOfMessage = 0x01;
constexpr int kPacketSize = 4096;

enum DoneStatus : quint16 {
    kDoneFinal = 0x0000,
    kDoneMore = 0x0001,
    kDoneError = 0x0002,
    kDoneCount = 0x0010,
    kDoneAttention = 0x0020,
};

// A whole message split into packets of at most packetSize bytes, the last one marked as the end
// of the message (unless endOfMessage is false: a message that is cut off on purpose).
QByteArray packets(quint8 type, const QByteArray& payload, int packetSize = kPacketSize,
                   bool endOfMessage = true);

// The server's answer to a client's PRELOGIN: version, no encryption, no MARS.
QByteArray preLoginResponse();

// Protocol versions as a LOGIN7 names them (little-endian on the wire; in this form the versions
// order as numbers do).
constexpr quint32 kVersion70 = 0x70000000;
constexpr quint32 kVersion71 = 0x71000000;
constexpr quint32 kVersion71Rev1 = 0x71000001;
constexpr quint32 kVersion72 = 0x72090002;
constexpr quint32 kVersion73A = 0x730A0003;
constexpr quint32 kVersion73B = 0x730B0003;
constexpr quint32 kVersion74 = 0x74000004;

// The version the server speaks with a client that asks for `asked`: the highest it knows that is
// not above the client's, as a server does; nothing below 7.0, which it cannot speak.
std::optional<quint32> negotiatedVersion(quint32 asked);
// A negotiated version as LOGINACK writes it: 7.0 and 7.1 have a form of their own there.
quint32 loginAckVersion(quint32 negotiated);

// The parts of a LOGIN7 message the server uses. The password is kept only as long as the login
// check needs it.
struct Login7 {
    quint32 tdsVersion = 0;
    quint32 packetSize = 0;
    QString hostName;
    QString userName;
    QString password;
    QString appName;
    QString serverName;
    QString database;
};
std::optional<Login7> parseLogin7(const QByteArray& payload);

// Undoes the client's password scrambling (nibbles swapped, then XOR 0xA5, per byte).
QString unscramblePassword(const QByteArray& scrambled);
QByteArray scramblePassword(const QString& password);

// The SQL text of a SQL batch message (its ALL_HEADERS skipped); nothing when malformed.
std::optional<QString> batchText(const QByteArray& payload);

// Builds the tokens of one answer.
class TokenWriter {
public:
    // The negotiated version (LOGIN7 form). Before TDS 7.2 a DONE's row count, a message's line
    // number and a column's user type are shorter; TDS 7.0 has no collations.
    void setTdsVersion(quint32 version) {
        m_before71 = version < kVersion71;
        m_before72 = version < kVersion72;
    }

    void envChange(quint8 type, const QString& newValue, const QString& oldValue);
    // The collation (from TDS 7.1 on; nothing for 7.0).
    void envChangeCollation();
    void loginAck(quint32 tdsVersion, const QString& programName);
    // ERROR (class > 10) or INFO (class <= 10) token.
    void message(qint32 number, quint8 state, quint8 severity, const QString& text,
                 const QString& serverName);
    void done(quint16 status, quint16 command, quint64 rowCount);
    // COLMETADATA and ROW tokens of a result set; stops after maxRows rows (-1: all).
    // Answers how many rows were written.
    int resultSet(const ResultSet& rows, int maxRows = -1);

    const QByteArray& bytes() const { return m_bytes; }
    QByteArray take() { return std::exchange(m_bytes, QByteArray()); }

private:
    void u8(quint8 v) { m_bytes.append(char(v)); }
    void u16(quint16 v);
    void u32(quint32 v);
    void u64(quint64 v);
    void bVarChar(const QString& text);  // length in characters as one byte, UTF-16
    void usVarChar(const QString& text); // length in characters as two bytes, UTF-16

    QByteArray m_bytes;
    bool m_before71 = false;
    bool m_before72 = false;
};

// SQL Server's severity and state for an error number the embedded LIMS answers with; numbers
// of its own kind (provider failures, time-outs) are severity 16. Number 0 is informational.
struct Severity {
    quint8 severity;
    quint8 state;
};
Severity severityOf(qint32 number);

// The statement kind a DONE token reports (SELECT, EXECUTE).
constexpr quint16 kCommandSelect = 0xC1;

} // namespace tds
