#include "lims/LimsProcedureSupport.h"

#include "lims/EmbeddedLims.h"

namespace limsprocs::detail {

// --- screening ------------------------------------------------------------------------------

namespace {

const char* const kRatings[] = {"white_metal", "babbitt",    "precipitate", "silt",     "debris",
                                "dirt",        "appearance", "odor",        "h2o_emul", "h2o_free"};

QStringList vocabulary(const QString& field) {
    if (field == QLatin1String("appearance"))
        return QStringLiteral("NORML~LAYRD~MILKY~HAZY~GLYCL").split(QLatin1Char('~'));
    if (field == QLatin1String("odor"))
        return QStringLiteral("NORML~AMMON~BURNT~FREON~SOLVT~OTHER").split(QLatin1Char('~'));
    if (field.startsWith(QLatin1String("h2o")))
        return QStringLiteral("NEG~0.1%~0.5%~1.0%~2.0%~5.0%~>10%").split(QLatin1Char('~'));
    return QStringLiteral("NONE~VLITE~LIGHT~LTMOD~MODER~MDHVY~HEAVY").split(QLatin1Char('~'));
}

} // namespace

ResultSet tgrpQuery(EmbeddedLims& lims, const Args& a) {
    const QString group = a.text("testgroup").trimmed();
    const QVariant status = a.isNull("status") ? QVariant() : QVariant(a.text("status").trimmed());
    QString columns = QStringLiteral(
        "t.lab_id AS LAB_ID, t.run_no AS RUN_NO, t.status AS STATUS, t.priority AS PRIORITY, "
        "t.test_group AS TEST_GROUP");
    QString join;
    if (group.compare(QLatin1String("SCREEN"), Qt::CaseInsensitive) == 0) {
        columns += QStringLiteral(
            ", x.appearance AS APPEARANCE, x.babbitt AS BABBITT, x.debris AS DEBRIS, "
            "x.dirt AS DIRT, x.h2o_emul AS H2O_EMUL, x.h2o_free AS H2O_FREE, x.odor AS ODOR, "
            "x.precipitate AS PRECIPITATE, x.silt AS SILT, x.white_metal AS WHITE_METAL, "
            "x.status_image AS STATUS_IMAGE, x.status_spat AS STATUS_SPAT, "
            "x.status_visual AS STATUS_VISUAL");
        join = QStringLiteral("LEFT JOIN testgroup_screen x ON x.lab_id = t.lab_id AND "
                              "x.run_no = t.run_no");
    } else if (group.compare(QLatin1String("PrtCount"), Qt::CaseInsensitive) == 0) {
        columns += QStringLiteral(
            ", x.sample_volume AS SAMPLE_VOLUME, x.pc2 AS PC2, x.pc5 AS PC5, x.pc15 AS PC15, "
            "x.pc25 AS PC25, x.pc50 AS PC50, x.pc100 AS PC100, x.pc200 AS PC200, "
            "x.iso_2 AS ISO_2, x.iso_5 AS ISO_5, x.iso_15 AS ISO_15");
        join = QStringLiteral(
            "LEFT JOIN testgroup_pc x ON x.result_id = (SELECT MAX(result_id) "
            "FROM testgroup_pc p WHERE p.lab_id = t.lab_id AND p.run_no = t.run_no)");
    } else {
        columns += QStringLiteral(", t.weight AS WEIGHT, t.desired_weight AS DESIRED_WEIGHT");
    }
    const QString sql =
        QStringLiteral("SELECT %1 FROM lab_tracking t JOIN samples s ON s.lab_id = t.lab_id %2 "
                       "WHERE t.lab_id = ?1 AND t.test_group = ?2 AND (?3 IS NULL OR "
                       "s.lab_code = ?3) AND (?4 IS NULL OR t.status = ?4) "
                       "ORDER BY t.run_no DESC LIMIT 1")
            .arg(columns, join);
    return lims.db().query(sql, {a.integer("labid"), group,
                                 a.isNull("labcode") ? QVariant() : QVariant(a.text("labcode")),
                                 status});
}

ResultSet screenUpdate(EmbeddedLims& lims, const Args& a) {
    const QStringList more{QStringLiteral("LAB_ID"), QStringLiteral("RUN_NO"),
                           QStringLiteral("LAB_STATUS"), QStringLiteral("SAMPLE_PRIORITY")};
    const qlonglong labId = a.integer("labid");
    const auto refuse = [&](const QString& message) {
        return statusAnswer(1, message, more, {labId, a.value("runno"), QVariant(), QVariant()});
    };
    if (a.text("saveaction").trimmed().compare(QLatin1String("UPDATE"), Qt::CaseInsensitive) != 0)
        return refuse(QStringLiteral("Unknown save action '%1'.").arg(a.text("saveaction")));
    ResultSet test = lims.db().query(
        QStringLiteral("SELECT tracking_id, run_no, status, priority FROM lab_tracking WHERE "
                       "lab_id = ?1 AND test_group = 'SCREEN' AND (?2 IS NULL OR run_no = ?2) "
                       "ORDER BY run_no DESC LIMIT 1"),
        {labId, a.value("runno")});
    if (test.atEnd())
        return refuse(QStringLiteral("Sample %1 has no SCREEN test for run %2.")
                          .arg(labId)
                          .arg(a.value("runno").toString()));
    const qlonglong runNo = test.value(1).toLongLong();
    QVariantList values{labId, runNo};
    for (const char* field : kRatings) {
        const QVariant v = a.value(field);
        const QString rating = v.toString().trimmed().toUpper();
        if (!v.isNull() && !vocabulary(QLatin1String(field)).contains(rating))
            return refuse(QStringLiteral("'%1' is not a rating for %2.")
                              .arg(v.toString(), QString::fromLatin1(field)));
        values.append(v.isNull() ? QVariant() : QVariant(rating));
    }
    values += QVariantList{a.integer("status_visual"), a.integer("status_spat"),
                           a.integer("status_image")};
    lims.db().exec(QStringLiteral("INSERT OR REPLACE INTO testgroup_screen(lab_id, run_no, "
                                  "white_metal, babbitt, precipitate, silt, debris, dirt, "
                                  "appearance, odor, h2o_emul, h2o_free, status_visual, "
                                  "status_spat, status_image) "
                                  "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                   values);
    QString status = test.value(2).toString();
    if (a.text("completed").trimmed().compare(QLatin1String("Y"), Qt::CaseInsensitive) == 0 &&
        status.compare(QLatin1String("READY"), Qt::CaseInsensitive) == 0) {
        lims.db().exec(QStringLiteral("UPDATE lab_tracking SET status = 'DONE', date_completed = ? "
                                      "WHERE tracking_id = ?"),
                       {nowText(lims), test.value(0)});
        lims.db().exec(QStringLiteral("UPDATE testgroup_screen SET date_completed = ? WHERE "
                                      "lab_id = ? AND run_no = ?"),
                       {nowText(lims), labId, runNo});
        status = QStringLiteral("DONE");
    }
    return statusAnswer(0, QString(), more, {labId, runNo, status, test.value(3)});
}

} // namespace limsprocs::detail
