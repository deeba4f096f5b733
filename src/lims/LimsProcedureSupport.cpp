#include "lims/LimsProcedureSupport.h"

#include "lims/EmbeddedLims.h"

namespace limsprocs::detail {

ResultSet answer(const QStringList& columns, const QVector<Row>& rows) {
    return ResultSet(columns, rows);
}

ResultSet statusAnswer(int error, const QString& message, const QStringList& moreColumns,
                       const Row& moreValues) {
    QStringList columns{QStringLiteral("ERROR"), QStringLiteral("MESSAGE")};
    columns += moreColumns;
    Row row{QVariant(qlonglong(error)), QVariant(message)};
    row += moreValues;
    return answer(columns, {row});
}

QString nowText(EmbeddedLims& lims) {
    return limsTimestamp(lims.now());
}

std::optional<Sample> findSample(EmbeddedLims& lims, const QString& labCode,
                                 const QString& labNumber) {
    ResultSet rs = lims.db().query(
        QStringLiteral("SELECT lab_id, lab_number, lab_code, component_code, rack_id FROM samples "
                       "WHERE lab_number = ?1 AND (?2 IS NULL OR lab_code = ?2) "
                       "ORDER BY lab_code = 'QTAMIS' DESC LIMIT 1"),
        {labNumber.trimmed(), labCode.isEmpty() ? QVariant() : QVariant(labCode.trimmed())});
    if (rs.atEnd())
        return std::nullopt;
    return Sample{rs.value(0).toLongLong(), rs.text(QStringLiteral("lab_number")),
                  rs.text(QStringLiteral("lab_code")), rs.text(QStringLiteral("component_code")),
                  rs.value(4).toLongLong()};
}

std::optional<Sample> findSampleById(EmbeddedLims& lims, qlonglong labId) {
    ResultSet rs = lims.db().query(
        QStringLiteral("SELECT lab_id, lab_number, lab_code, component_code, rack_id FROM samples "
                       "WHERE lab_id = ?"),
        {labId});
    if (rs.atEnd())
        return std::nullopt;
    return Sample{rs.value(0).toLongLong(), rs.value(1).toString(), rs.value(2).toString(),
                  rs.value(3).toString(), rs.value(4).toLongLong()};
}

std::optional<Test> currentTest(EmbeddedLims& lims, qlonglong labId, const QString& testGroup) {
    ResultSet rs = lims.db().query(
        QStringLiteral("SELECT tracking_id, run_no, status, priority, test_action FROM "
                       "lab_tracking WHERE lab_id = ?1 AND test_group = ?2 "
                       "ORDER BY run_no DESC, tracking_id DESC LIMIT 1"),
        {labId, testGroup});
    if (rs.atEnd())
        return std::nullopt;
    return Test{rs.value(0).toLongLong(), rs.value(1).toLongLong(), rs.value(2).toString(),
                rs.value(3).toString(), rs.value(4).toString()};
}

} // namespace limsprocs::detail
