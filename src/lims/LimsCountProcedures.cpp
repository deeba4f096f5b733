#include "lims/LimsProcedureSupport.h"

#include "lims/EmbeddedLims.h"

#include <cmath>

namespace limsprocs::detail {

// --- particle counts ---------------------------------------------------------------------------

ResultSet importPC002(EmbeddedLims& lims, const Args& a) {
    const QStringList columns{QStringLiteral("STATUS"),   QStringLiteral("LAB_ID"),
                              QStringLiteral("LAB_CODE"), QStringLiteral("RUN_NO"),
                              QStringLiteral("ISO"),      QStringLiteral("MESSAGE")};
    const auto refuse = [&](const QString& status, const QString& message, const QVariant& labId,
                            const QVariant& runNo) {
        return answer(columns,
                      {{status, labId, QVariant(a.text("labcode")), runNo, QVariant(), message}});
    };
    const std::optional<Sample> sample = findSample(lims, a.text("labcode"), a.text("labnumber"));
    if (!sample)
        return refuse(QStringLiteral("NOT_FOUND"),
                      QStringLiteral("Sample %1 is not known.").arg(a.text("labnumber").trimmed()),
                      QVariant(), QVariant());
    static const char* const channels[] = {"pc2m",  "pc5m",   "pc15m", "pc25m",
                                           "pc50m", "pc100m", "pc200m"};
    QVariantList counts;
    for (const char* channel : channels) {
        const QString text = a.text(channel).trimmed();
        bool ok = false;
        const double value = text.isEmpty() ? 0.0 : text.toDouble(&ok);
        if ((!text.isEmpty() && !ok) || value < 0 || !std::isfinite(value))
            return refuse(QStringLiteral("INVALID"),
                          QStringLiteral("The count @%1 = '%2' is not a valid count.")
                              .arg(QLatin1String(channel), text),
                          sample->labId, QVariant());
        counts.append(value);
    }
    bool volumeOk = false;
    const double volume = a.text("samplevolume").trimmed().toDouble(&volumeOk);
    if (!volumeOk || volume <= 0)
        return refuse(QStringLiteral("INVALID"),
                      QStringLiteral("The sample volume '%1' is not valid.")
                          .arg(a.text("samplevolume").trimmed()),
                      sample->labId, QVariant());
    const double factor = a.isNull("factorvolume") ? 1.0 : a.value("factorvolume").toDouble();
    const std::optional<Test> test = currentTest(lims, sample->labId, QStringLiteral("PrtCount"));
    if (!test || test->status.compare(QLatin1String("READY"), Qt::CaseInsensitive) != 0)
        return refuse(
            QStringLiteral("NOT_READY"),
            QStringLiteral("Sample %1 has no outstanding PrtCount test.").arg(sample->labNumber),
            sample->labId, test ? QVariant(test->runNo) : QVariant());
    const double effectiveVolume = factor > 0 ? volume / factor : volume;
    const QString iso2 = isoCode(counts.at(0).toDouble(), effectiveVolume);
    const QString iso5 = isoCode(counts.at(1).toDouble(), effectiveVolume);
    const QString iso15 = isoCode(counts.at(2).toDouble(), effectiveVolume);
    const QString codeString = iso2 + QLatin1Char('/') + iso5 + QLatin1Char('/') + iso15;
    const auto codeValue = [](const QString& code) {
        return code.isEmpty() ? QVariant() : QVariant(code.toLongLong());
    };
    if (a.text("test").trimmed().compare(QLatin1String("Y"), Qt::CaseInsensitive) == 0)
        return answer(columns, {{QStringLiteral("VALID"), sample->labId, sample->labCode,
                                 test->runNo, codeString, QString()}});
    const QString now = nowText(lims);
    QVariantList values{
        sample->labId, test->runNo, a.text("instrumentid"), a.text("filename"), a.text("method"),
        volume,        factor};
    values += counts;
    values +=
        QVariantList{codeValue(iso2), codeValue(iso5), codeValue(iso15), a.value("empnum"), now};
    lims.db().exec(QStringLiteral("INSERT INTO testgroup_pc(lab_id, run_no, instrument_id, "
                                  "file_name, method, sample_volume, factor_volume, pc2, pc5, "
                                  "pc15, pc25, pc50, pc100, pc200, iso_2, iso_5, iso_15, emp_num, "
                                  "date_completed) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                   values);
    lims.db().exec(QStringLiteral("UPDATE lab_tracking SET status = 'DONE', date_completed = ?, "
                                  "emp_num = ? WHERE tracking_id = ?"),
                   {now, a.value("empnum"), test->trackingId});
    lims.db().exec(
        QStringLiteral("INSERT INTO pc_history(lab_code, component_code, lab_id, status, "
                       "iso_2, iso_5, iso_15, recorded) "
                       "VALUES(?, ?, ?, 'ENTERED', ?, ?, ?, ?)"),
        {sample->labCode, sample->componentCode, sample->labId, codeValue(iso2), codeValue(iso5),
         codeValue(iso15), now});
    return answer(columns, {{QStringLiteral("DONE"), sample->labId, sample->labCode, test->runNo,
                             codeString, QString()}});
}

ResultSet pcHistory(EmbeddedLims& lims, const Args& a) {
    const QStringList columns{QStringLiteral("STATUS"),  QStringLiteral("ISO"),
                              QStringLiteral("ISO_2"),   QStringLiteral("ISO_5"),
                              QStringLiteral("ISO_15"),  QStringLiteral("LAB_ID"),
                              QStringLiteral("RECORDED")};
    const std::optional<Sample> sample = findSample(lims, a.text("labcode"), a.text("labnumber"));
    if (!sample)
        return answer(columns, {});
    // The history of a sample is the newest count of its component: its own count once entered,
    // else that of the component's earlier samples.
    ResultSet rs = lims.db().query(
        // The newest of the component's and of the sample's own, each found by its index.
        QStringLiteral("SELECT status, iso_2, iso_5, iso_15, lab_id, recorded FROM ("
                       "SELECT * FROM (SELECT history_id, status, iso_2, iso_5, iso_15, lab_id, "
                       "recorded FROM pc_history WHERE component_code = ?1 AND ?1 <> '' "
                       "ORDER BY recorded DESC, history_id DESC LIMIT 1) "
                       "UNION ALL "
                       "SELECT * FROM (SELECT history_id, status, iso_2, iso_5, iso_15, lab_id, "
                       "recorded FROM pc_history WHERE lab_id = ?2 "
                       "ORDER BY recorded DESC, history_id DESC LIMIT 1)) "
                       "ORDER BY recorded DESC, history_id DESC LIMIT 1"),
        {sample->componentCode, sample->labId}, {QStringLiteral("RECORDED")});
    if (rs.atEnd())
        return answer(columns, {});
    const QString status = rs.text(QStringLiteral("status"));
    QVariant iso;
    if (status != QLatin1String("NOT_ENTERED"))
        iso = rs.text(QStringLiteral("iso_2")) + QLatin1Char('/') +
              rs.text(QStringLiteral("iso_5")) + QLatin1Char('/') +
              rs.text(QStringLiteral("iso_15"));
    return answer(columns,
                  {{status, iso, rs.value(1), rs.value(2), rs.value(3), rs.value(4), rs.value(5)}});
}

} // namespace limsprocs::detail
