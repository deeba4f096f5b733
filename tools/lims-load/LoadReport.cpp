#include "LoadReport.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace limsload {

LatencySummary summarize(std::vector<qint64> micros) {
    LatencySummary summary;
    summary.count = int(micros.size());
    if (micros.empty())
        return summary;
    std::sort(micros.begin(), micros.end());
    const auto rank = [&](double percent) {
        const auto n = std::size_t(std::ceil(percent / 100.0 * double(micros.size())));
        return double(micros[std::max<std::size_t>(n, 1) - 1]) / 1000.0;
    };
    summary.p50Ms = rank(50);
    summary.p95Ms = rank(95);
    summary.p99Ms = rank(99);
    summary.maxMs = double(micros.back()) / 1000.0;
    return summary;
}

QString errorShape(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    QString shape = text.simplified();
    // Error numbers stay: they tell the kinds apart.
    static const QRegularExpression number(QStringLiteral("^Error\\[(-?\\d+)\\]"));
    const QRegularExpressionMatch m = number.match(shape);
    const QString head = m.hasMatch() ? m.captured(0) : QString();
    shape = shape.mid(head.size()).replace(digits, QStringLiteral("#"));
    return head + shape;
}

} // namespace limsload
