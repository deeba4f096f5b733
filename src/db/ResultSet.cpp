#include "db/ResultSet.h"

ResultSet::ResultSet(QStringList columns, QVector<Row> rows)
    : m_data(QSharedPointer<const Data>::create(Data{std::move(columns), std::move(rows)})) {}

int ResultSet::columnIndex(const QString& column) const {
    if (!m_data)
        return -1;
    for (int i = 0; i < m_data->columns.size(); ++i) {
        if (m_data->columns.at(i).compare(column, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QVariant ResultSet::value(int column) const {
    if (atEnd() || column < 0)
        return QVariant();
    const Row& row = m_data->rows.at(m_row);
    return column < row.size() ? row.at(column) : QVariant();
}

QVariant ResultSet::value(const QString& column) const {
    return value(columnIndex(column));
}

QString ResultSet::text(const QString& column) const {
    const QVariant v = value(column);
    return v.isNull() ? QString() : v.toString();
}
