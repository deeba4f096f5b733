#pragma once

// Reading a fuzz input as a stream of small decisions, and LIMS rows built from it. Past the end
// every read answers zero or nothing, so any input is a complete one.

#include "db/ResultSet.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <cstdint>
#include <cstring>

namespace fuzz {

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool atEnd() const { return m_at >= m_size; }
    size_t left() const { return m_size - m_at; }
    uint8_t u8() { return atEnd() ? 0 : m_data[m_at++]; }
    uint16_t u16() { return uint16_t(u8() | (u8() << 8)); }
    uint32_t u32() { return uint32_t(u16()) | (uint32_t(u16()) << 16); }
    uint64_t u64() { return uint64_t(u32()) | (uint64_t(u32()) << 32); }
    bool flag() { return u8() & 1; }
    // Up to n bytes as they stand.
    QByteArray bytes(size_t n) {
        n = std::min(n, left());
        const QByteArray b(reinterpret_cast<const char*>(m_data + m_at), qsizetype(n));
        m_at += n;
        return b;
    }
    // A length byte, then that many bytes of UTF-8.
    QString text() { return QString::fromUtf8(bytes(u8())); }
    QByteArray rest() { return bytes(left()); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// A value of a kind a connector hands over: null, a whole number (small or beyond an int), a
// double, a text, a date-time.
inline QVariant value(Input& in) {
    switch (in.u8() % 7) {
    case 0:
        return QVariant();
    case 1:
        return QVariant(qlonglong(int8_t(in.u8())));
    case 2:
        return QVariant(qlonglong(in.u64()));
    case 3: {
        const uint64_t bits = in.u64();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return QVariant(d);
    }
    case 4:
        return QVariant(QDateTime::fromMSecsSinceEpoch(qint64(in.u64() % 8'000'000'000'000ull),
                                                       QTimeZone::utc()));
    case 5:
        return QVariant(QString::number(int8_t(in.u8())));
    default:
        return QVariant(in.text());
    }
}

// A result set: columns named from `known` (in any case) or from the input, then rows of values.
inline ResultSet resultSet(Input& in, const QStringList& known) {
    const int columns = in.u8() % 12;
    QStringList names;
    for (int c = 0; c < columns; ++c) {
        const uint8_t pick = in.u8();
        if (!known.isEmpty() && pick < 0xF0) {
            const QString name = known.at(pick % known.size());
            names << ((pick & 0x80) ? name.toLower() : name);
        } else {
            names << in.text();
        }
    }
    const int rows = in.u8() % 48;
    QVector<ResultSet::Row> data;
    for (int r = 0; r < rows && !in.atEnd(); ++r) {
        ResultSet::Row row;
        for (int c = 0; c < columns; ++c)
            row.append(value(in));
        data.append(row);
    }
    return ResultSet(names, data);
}

} // namespace fuzz
