#include "db/SqlText.h"

#include <QRegularExpression>
#include <cmath>

QString SqlQuoted(const QString& value) {
    QString doubled = value;
    doubled.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

std::optional<QString> SqlNumber(const QString& value) {
    static const QRegularExpression number(QStringLiteral("^[-+]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    const QString trimmed = value.trimmed();
    if (!number.match(trimmed).hasMatch())
        return std::nullopt;
    return trimmed;
}

std::optional<QString> SqlNumber(const QVariant& value) {
    if (value.isNull())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        return SqlDecimal(d);
    }
    default:
        return SqlNumber(value.toString());
    }
}

QString SQL_Value(const QVariant& value, const QString& defaultText) {
    if (value.isNull())
        return defaultText;
    const QString trimmed = value.toString().trimmed();
    if (trimmed.isEmpty())
        return defaultText;
    return SqlQuoted(trimmed) + QLatin1Char(' ');
}

QString SqlDecimal(double value) {
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9.0e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 15);
}
