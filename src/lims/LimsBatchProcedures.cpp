#include "lims/LimsProcedureSupport.h"

#include "lims/EmbeddedLims.h"

namespace limsprocs::detail {

// --- batches and the bath -------------------------------------------------------------------

const QStringList kBatchColumns{
    QStringLiteral("DETAIL_ID"), QStringLiteral("BATCH_ID"),  QStringLiteral("BATCH_NAME"),
    QStringLiteral("POSITION"),  QStringLiteral("SAMPLE_ID"), QStringLiteral("SAMPLE_TYPE"),
    QStringLiteral("PRIORITY"),  QStringLiteral("EXTRA"),     QStringLiteral("RUN_NO"),
    QStringLiteral("STATUS"),    QStringLiteral("WEIGHT"),    QStringLiteral("ERROR"),
    QStringLiteral("MESSAGE")};

ResultSet batchSamples(EmbeddedLims& lims, const Args& a) {
    QVariant batchId = a.value("batch_id");
    if (batchId.isNull()) {
        batchId = lims.db().scalar(
            QStringLiteral("SELECT batch_id FROM batches WHERE date_completed IS NULL AND "
                           "instrument_id = ?1 AND test_group = ?2 AND (?3 IS NULL OR "
                           "lab_code = ?3) ORDER BY is_bath DESC, batch_id DESC LIMIT 1"),
            {a.text("instrument_id").trimmed(), a.text("test_group").trimmed(),
             a.isNull("lab_code") ? QVariant() : QVariant(a.text("lab_code").trimmed())});
        if (batchId.isNull())
            return answer(kBatchColumns, {});
    } else if (lims.db()
                   .scalar(QStringLiteral("SELECT COUNT(*) FROM batches WHERE batch_id = ?"),
                           {batchId})
                   .toInt() == 0) {
        Row row(kBatchColumns.size());
        row[1] = batchId;
        row[11] = qlonglong(1);
        row[12] = QStringLiteral("Batch %1 does not exist.").arg(batchId.toString());
        return answer(kBatchColumns, {row});
    }
    return lims.db().query(
        QStringLiteral("SELECT d.detail_id AS DETAIL_ID, d.batch_id AS BATCH_ID, "
                       "b.batch_name AS BATCH_NAME, d.position AS POSITION, "
                       "d.sample_id AS SAMPLE_ID, d.sample_type AS SAMPLE_TYPE, "
                       "d.priority AS PRIORITY, d.extra AS EXTRA, d.run_no AS RUN_NO, "
                       "d.status AS STATUS, d.weight AS WEIGHT, 0 AS ERROR, NULL AS MESSAGE "
                       "FROM batch_details d JOIN batches b ON b.batch_id = d.batch_id "
                       "WHERE d.batch_id = ? ORDER BY d.position"),
        {batchId});
}

const QStringList kBatchAnswer{QStringLiteral("BATCH_ID"), QStringLiteral("BATCH_NAME"),
                               QStringLiteral("DETAIL_ID"), QStringLiteral("POSITION")};

ResultSet saveBatch(EmbeddedLims& lims, const Args& a) {
    QVariant batchId = a.value("batch_id");
    QString name = a.text("batch_name").trimmed();
    const auto refuse = [&](const QString& message) {
        return statusAnswer(1, message, kBatchAnswer, {batchId, name, QVariant(), QVariant()});
    };
    const QString now = nowText(lims);
    if (batchId.isNull()) {
        if (name.isEmpty())
            name =
                QStringLiteral("%1 %2").arg(a.text("instrument_id").trimmed(),
                                            lims.now().toString(QStringLiteral("yyyyMMdd-HHmmss")));
        lims.db().exec(QStringLiteral("INSERT INTO batches(batch_name, instrument_id, test_group, "
                                      "lab_code, date_created, date_updated) "
                                      "VALUES(?, ?, ?, ?, ?, ?)"),
                       {name, a.text("instrument_id").trimmed(), a.text("test_group").trimmed(),
                        a.isNull("lab_code") ? QStringLiteral("QTAMIS") : a.text("lab_code"), now,
                        now});
        batchId = lims.db().lastInsertId();
    } else {
        ResultSet batch = lims.db().query(
            QStringLiteral("SELECT batch_name, date_completed FROM batches WHERE batch_id = ?"),
            {batchId});
        if (batch.atEnd())
            return refuse(QStringLiteral("Batch %1 does not exist.").arg(batchId.toString()));
        if (!batch.isNull(QStringLiteral("date_completed")))
            return refuse(QStringLiteral("Batch %1 is closed.").arg(batchId.toString()));
        if (name.isEmpty())
            name = batch.text(QStringLiteral("batch_name"));
    }
    QVariant detailId;
    QVariant position;
    const QString sampleId = a.text("sample_id").trimmed();
    if (!sampleId.isEmpty()) {
        const std::optional<Sample> sample = findSample(lims, a.text("lab_code"), sampleId);
        if (!sample)
            return refuse(QStringLiteral("Sample %1 is not known.").arg(sampleId));
        const QVariant already = lims.db().scalar(
            QStringLiteral(
                "SELECT position FROM batch_details WHERE batch_id = ? AND sample_id = ?"),
            {batchId, sampleId});
        if (!already.isNull())
            return refuse(QStringLiteral("Sample %1 is already in batch %2 at position %3.")
                              .arg(sampleId, batchId.toString(), already.toString()));
        const std::optional<Test> test =
            currentTest(lims, sample->labId, a.text("test_group").trimmed());
        position = lims.db().scalar(
            QStringLiteral(
                "SELECT coalesce(MAX(position), 0) + 1 FROM batch_details WHERE batch_id = ?"),
            {batchId});
        lims.db().exec(QStringLiteral("INSERT INTO batch_details(batch_id, position, sample_id, "
                                      "sample_type, run_no, weight, priority, status, added_at) "
                                      "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                       {batchId, position, sampleId, a.value("sample_type"),
                        test ? QVariant(test->runNo) : QVariant(), a.value("weight"),
                        test ? QVariant(test->priority) : QVariant(),
                        test ? QVariant(test->status) : QVariant(), now});
        detailId = lims.db().lastInsertId();
    }
    lims.db().exec(QStringLiteral("UPDATE batches SET date_updated = ? WHERE batch_id = ?"),
                   {now, batchId});
    return statusAnswer(0, QString(), kBatchAnswer, {batchId, name, detailId, position});
}

ResultSet closeBatch(EmbeddedLims& lims, const Args& a) {
    const QVariant batchId = a.value("batch_id");
    ResultSet batch = lims.db().query(
        QStringLiteral("SELECT date_completed FROM batches WHERE batch_id = ?"), {batchId});
    const QStringList more{QStringLiteral("BATCH_ID")};
    if (batch.atEnd())
        return statusAnswer(1, QStringLiteral("Batch %1 does not exist.").arg(batchId.toString()),
                            more, {batchId});
    if (!batch.isNull(QStringLiteral("date_completed")))
        return statusAnswer(1,
                            QStringLiteral("Batch %1 is already closed.").arg(batchId.toString()),
                            more, {batchId});
    lims.db().exec(
        QStringLiteral("UPDATE batches SET date_completed = ?, date_updated = ?, "
                       "file_name = ?, completed_by = ? WHERE batch_id = ?"),
        {nowText(lims), nowText(lims), a.value("file_name"), a.value("completedby"), batchId});
    return statusAnswer(0, QString(), more, {batchId});
}

ResultSet deleteBatchSample(EmbeddedLims& lims, const Args& a) {
    const int removed = lims.db().exec(
        QStringLiteral("DELETE FROM batch_details WHERE batch_id = ? AND position = ? AND "
                       "batch_id IN (SELECT batch_id FROM batches WHERE date_completed IS NULL)"),
        {a.value("batch_id"), a.value("position")});
    if (removed == 0)
        return statusAnswer(
            1, QStringLiteral("Batch %1 has no open position %2.")
                   .arg(a.value("batch_id").toString(), a.value("position").toString()));
    return statusAnswer(0, QString());
}

ResultSet availableBatchRacks(EmbeddedLims& lims, const Args& a) {
    return lims.db().query(
        QStringLiteral(
            "SELECT r.rack_id AS RACK_ID, r.rack_desc AS RACK_DESC, COUNT(*) AS SAMPLE_COUNT "
            "FROM racks r JOIN samples s ON s.rack_id = r.rack_id "
            "JOIN lab_tracking t ON t.lab_id = s.lab_id AND t.test_group = ?2 "
            "AND t.status = 'READY' AND t.test_action IS NULL "
            "WHERE NOT EXISTS (SELECT 1 FROM batch_details d JOIN batches b ON "
            "b.batch_id = d.batch_id WHERE b.date_completed IS NULL AND b.instrument_id = ?1 "
            "AND d.sample_id = s.lab_number) "
            "GROUP BY r.rack_id ORDER BY r.rack_desc"),
        {a.text("instrument_id").trimmed(), a.text("test_group").trimmed()});
}

constexpr int kBathPositions = 30;

ResultSet pcBath(EmbeddedLims& lims, const Args& a) {
    const QStringList more{QStringLiteral("DETAIL_ID"), QStringLiteral("BATCH_ID"),
                           QStringLiteral("POSITION")};
    const QString sampleId = a.text("sampleid").trimmed();
    const QString action = a.text("action").trimmed().toUpper();
    const QString instrument = a.text("instrumentid").trimmed();
    const qlonglong position = a.integer("position");
    const bool dryRun = a.integer("test") != 0;
    const auto refuse = [&](const QString& message) {
        return statusAnswer(1, message, more, {QVariant(), QVariant(), position});
    };
    if (action == QLatin1String("DELETE")) {
        ResultSet found = lims.db().query(
            QStringLiteral("SELECT d.detail_id, d.batch_id FROM batch_details d JOIN batches b ON "
                           "b.batch_id = d.batch_id WHERE b.is_bath = 1 AND b.date_completed IS "
                           "NULL AND d.sample_id = ?1 AND d.position = ?2 AND (?3 = '' OR "
                           "b.instrument_id = ?3) ORDER BY d.detail_id LIMIT 1"),
            {sampleId, position, instrument});
        if (found.atEnd())
            return refuse(QStringLiteral("Sample %1 is not in the bath at position %2.")
                              .arg(sampleId)
                              .arg(position));
        if (!dryRun)
            lims.db().exec(QStringLiteral("DELETE FROM batch_details WHERE detail_id = ?"),
                           {found.value(0)});
        return statusAnswer(0, QStringLiteral("Sample %1 left the bath.").arg(sampleId), more,
                            {found.value(0), found.value(1), position});
    }
    if (action != QLatin1String("ADD"))
        return refuse(QStringLiteral("Unknown bath action '%1'.").arg(a.text("action")));
    if (instrument.isEmpty())
        return refuse(QStringLiteral("An instrument id is needed to put a sample in the bath."));
    if (position < 1 || position > kBathPositions)
        return refuse(QStringLiteral("Bath position %1 does not exist (1 to %2).")
                          .arg(position)
                          .arg(kBathPositions));
    const std::optional<Sample> sample = findSample(lims, QString(), sampleId);
    if (!sample)
        return refuse(QStringLiteral("Sample %1 is not known.").arg(sampleId));
    const std::optional<Test> test = currentTest(lims, sample->labId, QStringLiteral("PrtCount"));
    if (!test || test->status.compare(QLatin1String("READY"), Qt::CaseInsensitive) != 0 ||
        !test->testAction.isEmpty())
        return refuse(QStringLiteral("Sample %1 has no outstanding particle count.").arg(sampleId));
    ResultSet inBath = lims.db().query(
        QStringLiteral("SELECT d.position, b.instrument_id FROM batch_details d JOIN batches b ON "
                       "b.batch_id = d.batch_id WHERE b.is_bath = 1 AND b.date_completed IS NULL "
                       "AND d.sample_id = ? LIMIT 1"),
        {sampleId});
    if (!inBath.atEnd())
        return refuse(QStringLiteral("Sample %1 is already in the bath of %2 at position %3.")
                          .arg(sampleId, inBath.value(1).toString(), inBath.value(0).toString()));
    QVariant batchId = lims.db().scalar(
        QStringLiteral("SELECT batch_id FROM batches WHERE is_bath = 1 AND date_completed IS NULL "
                       "AND instrument_id = ? ORDER BY batch_id LIMIT 1"),
        {instrument});
    if (!batchId.isNull()) {
        const QVariant holder = lims.db().scalar(
            QStringLiteral(
                "SELECT sample_id FROM batch_details WHERE batch_id = ? AND position = ?"),
            {batchId, position});
        if (!holder.isNull())
            return refuse(QStringLiteral("Bath position %1 of %2 already holds sample %3.")
                              .arg(QString::number(position), instrument, holder.toString()));
    }
    if (dryRun)
        return statusAnswer(0, QString(), more, {QVariant(), batchId, position});
    const QString now = nowText(lims);
    if (batchId.isNull()) {
        lims.db().exec(
            QStringLiteral("INSERT INTO batches(batch_name, instrument_id, test_group, "
                           "lab_code, is_bath, date_created, date_updated) "
                           "VALUES(?, ?, 'PrtCount', ?, 1, ?, ?)"),
            {QStringLiteral("BATH %1").arg(instrument), instrument, sample->labCode, now, now});
        batchId = lims.db().lastInsertId();
    }
    lims.db().exec(
        QStringLiteral("INSERT INTO batch_details(batch_id, position, sample_id, "
                       "sample_type, run_no, extra, priority, status, emp_num, added_at) "
                       "VALUES(?, ?, ?, 'SAMPLE', ?, ?, ?, 'IN BATH', ?, ?)"),
        {batchId, position, sampleId, test->runNo, a.value("extra"), test->priority,
         a.value("empnum"), now});
    const qlonglong detailId = lims.db().lastInsertId();
    lims.db().exec(QStringLiteral("UPDATE batches SET date_updated = ? WHERE batch_id = ?"),
                   {now, batchId});
    return statusAnswer(0, QString(), more, {detailId, batchId, position});
}

ResultSet bathOldestRack(EmbeddedLims& lims, const Args& a) {
    return lims.db().query(
        QStringLiteral(
            "SELECT coalesce(r.rack_desc, d.extra) AS RACK_DESC, r.rack_id AS RACK_ID, "
            "d.sample_id AS SAMPLE_ID, d.added_at AS IN_BATH_SINCE "
            "FROM batch_details d JOIN batches b ON b.batch_id = d.batch_id "
            "LEFT JOIN samples s ON s.lab_number = d.sample_id AND s.lab_code = b.lab_code "
            "LEFT JOIN racks r ON r.rack_id = s.rack_id "
            "WHERE b.is_bath = 1 AND b.date_completed IS NULL AND b.lab_code = ? "
            "ORDER BY d.added_at, d.detail_id LIMIT 1"),
        {a.text("labcode").trimmed()});
}

} // namespace limsprocs::detail
