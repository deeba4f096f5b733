#pragma once

#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// The rows of one LIMS statement, read forward. Columns are found by name, ignoring case, as
// the LIMS's column names are written in several cases by its callers. A null column value is
// a null QVariant. An empty result set (no columns, no rows) stands for a failed statement.
class ResultSet {
public:
    using Row = QVector<QVariant>;

    ResultSet() = default;
    ResultSet(QStringList columns, QVector<Row> rows);

    bool hasColumns() const { return m_data && !m_data->columns.isEmpty(); }
    bool hasRows() const { return m_data && !m_data->rows.isEmpty(); }
    int rowCount() const { return m_data ? int(m_data->rows.size()) : 0; }
    QStringList columns() const { return m_data ? m_data->columns : QStringList(); }

    // True when no row is left to read (the EOF of the original data layer).
    bool atEnd() const { return !m_data || m_row >= m_data->rows.size(); }
    void moveNext() {
        if (!atEnd())
            ++m_row;
    }
    void moveFirst() { m_row = 0; }
    void close() {
        m_data.reset();
        m_row = 0;
    }

    bool hasColumn(const QString& column) const { return columnIndex(column) >= 0; }
    // The current row's value; null when the column is unknown or no row is left.
    QVariant value(const QString& column) const;
    QVariant value(int column) const;
    bool isNull(const QString& column) const { return value(column).isNull(); }
    // The value as text; empty for null.
    QString text(const QString& column) const;

    int columnIndex(const QString& column) const;

private:
    struct Data {
        QStringList columns;
        QVector<Row> rows;
    };
    QSharedPointer<const Data> m_data;
    qsizetype m_row = 0;
};
