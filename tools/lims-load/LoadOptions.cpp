#include "LoadOptions.h"

#include <QRegularExpression>
#include <cmath>

namespace limsload {

std::optional<double> parsePace(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("max"))
        return 0.0;
    bool ok = false;
    const double pace = t.toDouble(&ok);
    if (!ok || !std::isfinite(pace) || pace < 0)
        return std::nullopt;
    return pace;
}

std::optional<qint64> parseMilliseconds(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^\\s*(\\d+(?:\\.\\d+)?)\\s*(ms|s|m)?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const double value = m.captured(1).toDouble();
    const QString unit = m.captured(2).toLower();
    const double factor = unit == QLatin1String("ms")  ? 1.0
                          : unit == QLatin1String("m") ? 60000.0
                                                       : 1000.0;
    const double ms = value * factor;
    if (!std::isfinite(ms) || ms > 1e12)
        return std::nullopt;
    return qint64(std::llround(ms));
}

std::optional<std::vector<FaultStep>> parseFaultSchedule(const QString& text, QString* error) {
    static const QStringList keys{QStringLiteral("delay_ms"), QStringLiteral("drop_after_rows"),
                                  QStringLiteral("refuse_logins"), QStringLiteral("errors")};
    std::vector<FaultStep> steps;
    const QStringList entries = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& raw : entries) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty())
            continue;
        const qsizetype colon = entry.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            *error = QStringLiteral("a fault step needs a time and a colon: '%1'").arg(entry);
            return std::nullopt;
        }
        const std::optional<qint64> at = parseMilliseconds(entry.left(colon));
        if (!at) {
            *error = QStringLiteral("cannot read the time of the fault step '%1'").arg(entry);
            return std::nullopt;
        }
        if (!steps.empty() && *at < steps.back().atMs) {
            *error =
                QStringLiteral("the fault step '%1' comes before the step ahead of it").arg(entry);
            return std::nullopt;
        }
        FaultStep step;
        step.atMs = *at;
        const QStringList settings =
            entry.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& setting : settings) {
            const qsizetype equals = setting.indexOf(QLatin1Char('='));
            const QString key = setting.left(equals).trimmed().toLower();
            if (equals < 0 || !keys.contains(key)) {
                *error = QStringLiteral("unknown fault '%1' (known: %2)")
                             .arg(setting.trimmed(), keys.join(QStringLiteral(", ")));
                return std::nullopt;
            }
            step.controlText +=
                key + QStringLiteral(" = ") + setting.mid(equals + 1).trimmed() + QLatin1Char('\n');
        }
        steps.push_back(step);
    }
    return steps;
}

std::optional<std::vector<LinkCutProxy::Cut>> parseCutKinds(const QString& text) {
    using Cut = LinkCutProxy::Cut;
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("before-request"))
        return std::vector<Cut>{Cut::BeforeRequest};
    if (t == QLatin1String("before-answer"))
        return std::vector<Cut>{Cut::BeforeAnswer};
    if (t == QLatin1String("during-answer"))
        return std::vector<Cut>{Cut::DuringAnswer};
    if (t == QLatin1String("mixed"))
        return std::vector<Cut>{Cut::BeforeRequest, Cut::BeforeAnswer, Cut::DuringAnswer};
    return std::nullopt;
}

std::optional<QStringList> parseCutTargets(const QString& text, QString* error) {
    // Pieces of the bench's statement texts that tell them apart.
    static const QList<std::pair<QString, QString>> targets{
        {QStringLiteral("save"), QStringLiteral("import_PC002")},
        {QStringLiteral("add"), QStringLiteral("@action = 'ADD'")},
        {QStringLiteral("delete"), QStringLiteral("@action = 'DELETE'")},
        {QStringLiteral("get"), QStringLiteral("@action = 'GET'")},
        {QStringLiteral("put"), QStringLiteral("@action = 'PUT'")},
        {QStringLiteral("history"), QStringLiteral("get_pc_history")},
        {QStringLiteral("load"), QStringLiteral("outstanding_rackTests")},
        {QStringLiteral("list"), QStringLiteral("outstanding_racks")},
        {QStringLiteral("outstanding"), QStringLiteral("TBL_TestGroup_Count")},
        {QStringLiteral("any"), QString()}};
    QStringList pieces;
    for (const QString& word : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString w = word.trimmed().toLower();
        bool found = false;
        for (const auto& [name, piece] : targets) {
            if (name == w) {
                pieces.append(piece);
                found = true;
            }
        }
        if (!found) {
            QStringList names;
            for (const auto& target : targets)
                names.append(target.first);
            *error = QStringLiteral("unknown statement '%1' to cut (known: %2)")
                         .arg(word.trimmed(), names.join(QStringLiteral(", ")));
            return std::nullopt;
        }
    }
    if (pieces.isEmpty()) {
        *error = QStringLiteral("no statement named to cut");
        return std::nullopt;
    }
    return pieces;
}

std::vector<LinkCutProxy::Rule> cutRules(const std::vector<LinkCutProxy::Cut>& kinds,
                                         const QStringList& targets, double probability,
                                         int times) {
    std::vector<LinkCutProxy::Rule> rules;
    const double share = probability / double(kinds.size());
    for (const QString& target : targets) {
        // The proxy tries the rules in order, each with its own draw: the later kinds' chances
        // are raised so that every kind gets the same share of the statements.
        double left = 1.0;
        for (LinkCutProxy::Cut cut : kinds) {
            LinkCutProxy::Rule rule;
            rule.contains = target;
            rule.cut = cut;
            rule.times = times;
            rule.probability = left > 0 ? qMin(1.0, share / left) : 1.0;
            left -= share;
            rules.push_back(rule);
        }
    }
    return rules;
}

} // namespace limsload
