#include "lims/LimsProcedureSupport.h"

#include "lims/EmbeddedLims.h"

namespace limsprocs::detail {

namespace {

const QString kPriorityRank =
    QStringLiteral("CASE upper(%1) WHEN 'CRITICAL' THEN 1 WHEN 'URGENT' THEN 2 WHEN 'RUSH' THEN 3 "
                   "WHEN 'RETEST' THEN 4 ELSE 5 END");

// The latest run of a sample's test of a group.
const QString kCurrentTest = QStringLiteral(
    "(SELECT c.tracking_id FROM lab_tracking c WHERE c.lab_id = %1 AND c.test_group = %2 "
    "ORDER BY c.run_no DESC, c.tracking_id DESC LIMIT 1)");

// The highest of a set of priorities: the rank digit sorts, the text follows it.
const QString kBestPriority = QStringLiteral("substr(MIN((%1) || upper(%2)), 2)");

QString fullName(EmbeddedLims& lims, const QVariant& empNum) {
    const QVariant name = lims.db().scalar(
        QStringLiteral("SELECT first_name || ' ' || last_name FROM employees WHERE emp_num = ?"),
        {empNum});
    return name.isNull() ? QStringLiteral("employee %1").arg(empNum.toString()) : name.toString();
}

} // namespace

// --- racks ------------------------------------------------------------------------------------

ResultSet outstandingRackTests(EmbeddedLims& lims, const Args& a) {
    QString sql = QStringLiteral(
        "SELECT r.rack_id AS RACK_ID, r.rack_desc AS RACK_DESC, "
        "CASE WHEN r.curr_user IS NULL THEN 'AVAILABLE' ELSE 'IN USE BY ' || "
        "coalesce(e.first_name || ' ' || e.last_name, r.curr_user) || ' AT ' || "
        "coalesce(r.curr_station, '') END AS CURRENT_RACK_STATUS, "
        "r.curr_user AS CURR_USER, r.curr_station AS CURR_STATION, s.position AS POSITION, "
        "s.received_datetime AS RECEIVED_DATETIME, t.desired_weight AS DESIRED_WEIGHT, "
        "t.status AS STATUS, t.priority AS PRIORITY, t.run_no AS RUN_NO, "
        "s.lab_number AS WORK_ORDER_NO, s.lab_id AS LAB_ID, s.lab_code AS LAB_CODE, "
        "s.component_code AS COMPONENT_CODE, s.do_picture AS DOPICTURE, "
        "t.test_group AS TEST_GROUP, t.weight AS WEIGHT "
        "FROM racks r JOIN samples s ON s.rack_id = r.rack_id "
        "JOIN lab_tracking t ON t.tracking_id = %1 "
        "LEFT JOIN employees e ON e.emp_num = r.curr_user "
        "WHERE r.rack_desc = ?1 AND t.test_action IS NULL ");
    sql = sql.arg(kCurrentTest.arg(QStringLiteral("s.lab_id"), QStringLiteral("?2")));
    if (!a.isNull("showweighed") && a.integer("showweighed") == 0)
        sql += QStringLiteral("AND isnumeric(t.weight) = 0 ");
    sql += QStringLiteral("ORDER BY s.position");
    return lims.db().query(sql, {a.text("rack_desc"), a.text("test_group")});
}

ResultSet rackAcquisition(EmbeddedLims& lims, const Args& a) {
    const QStringList more{QStringLiteral("CURR_USER"), QStringLiteral("CURR_STATION"),
                           QStringLiteral("RACK_ID")};
    const qlonglong rackId = a.integer("rack_id");
    const QString action = a.text("action").trimmed().toUpper();
    const QString station = a.text("station").trimmed();
    const QVariant empNum = a.value("emp_num");
    ResultSet rack = lims.db().query(
        QStringLiteral("SELECT curr_user, curr_station FROM racks WHERE rack_id = ?"), {rackId});
    const auto refuse = [&](const QString& message, const QVariant& user, const QVariant& at) {
        return statusAnswer(1, message, more, {user, at, QVariant(rackId)});
    };
    if (rack.atEnd())
        return refuse(QStringLiteral("Rack %1 does not exist.").arg(rackId), QVariant(),
                      QVariant());
    const QVariant holder = rack.value(0);
    const QVariant holderStation = rack.value(1);
    if (action != QLatin1String("GET") && action != QLatin1String("PUT"))
        return refuse(QStringLiteral("Unknown rack action '%1'.").arg(a.text("action")), holder,
                      holderStation);
    if (empNum.isNull() || lims.db()
                                   .scalar(QStringLiteral("SELECT COUNT(*) FROM employees WHERE "
                                                          "emp_num = ? AND dismissed = 'N'"),
                                           {empNum})
                                   .toInt() == 0)
        return refuse(QStringLiteral("Employee %1 is not known.").arg(empNum.toString()), holder,
                      holderStation);
    const bool heldByCaller = !holder.isNull() && holder.toLongLong() == empNum.toLongLong() &&
                              holderStation.toString().compare(station, Qt::CaseInsensitive) == 0;
    if (!holder.isNull() && !heldByCaller)
        return refuse(QStringLiteral("Rack is in use by %1 at %2")
                          .arg(fullName(lims, holder), holderStation.toString()),
                      holder, holderStation);
    if (action == QLatin1String("GET")) {
        lims.db().exec(QStringLiteral("UPDATE racks SET curr_user = ?, curr_station = ?, "
                                      "acquired_at = ? WHERE rack_id = ?"),
                       {empNum, station, nowText(lims), rackId});
        return statusAnswer(
            0, QStringLiteral("IN USE BY %1 AT %2").arg(fullName(lims, empNum), station), more,
            {empNum, QVariant(station), QVariant(rackId)});
    }
    lims.db().exec(QStringLiteral("UPDATE racks SET curr_user = NULL, curr_station = NULL, "
                                  "acquired_at = NULL WHERE rack_id = ?"),
                   {rackId});
    return statusAnswer(0, QStringLiteral("AVAILABLE"), more, {QVariant(), QVariant(), rackId});
}

ResultSet rackPriority(EmbeddedLims& lims, const Args& a) {
    if (lims.hasPriorityCounts()) {
        // The same answer from the kept counts: one row per priority.
        const QString sql =
            a.isNull("test_group")
                ? QStringLiteral("SELECT priority AS PRIORITY, rack_count AS RACK_COUNT, "
                                 "test_count AS TEST_COUNT FROM lab_priority_summary "
                                 "WHERE lab_code = ?1 AND rack_count > 0 ORDER BY %1, priority")
                : QStringLiteral("SELECT priority AS PRIORITY, rack_count AS RACK_COUNT, "
                                 "test_count AS TEST_COUNT FROM priority_summary "
                                 "WHERE lab_code = ?1 AND test_group = ?2 AND rack_count > 0 "
                                 "ORDER BY %1, priority");
        return lims.db().query(sql.arg(kPriorityRank.arg(QStringLiteral("priority"))),
                               a.isNull("test_group")
                                   ? QVariantList{a.text("lab_code")}
                                   : QVariantList{a.text("lab_code"), a.text("test_group")});
    }
    if (lims.hasRackSummary()) {
        // The same answer from the per-rack summary of the outstanding tests.
        const QString sql =
            QStringLiteral(
                "SELECT x.priority AS PRIORITY, COUNT(DISTINCT r.rack_id) AS RACK_COUNT, "
                "SUM(x.test_count) AS TEST_COUNT FROM racks r "
                "CROSS JOIN rack_summary x ON x.rack_id = r.rack_id "
                "WHERE r.lab_code = ?1 AND (?2 IS NULL OR x.test_group = ?2) "
                "GROUP BY x.priority ORDER BY %1, x.priority")
                .arg(kPriorityRank.arg(QStringLiteral("x.priority")));
        return lims.db().query(sql, {a.text("lab_code"), a.isNull("test_group")
                                                             ? QVariant()
                                                             : QVariant(a.text("test_group"))});
    }
    const QString sql =
        QStringLiteral(
            "SELECT upper(t.priority) AS PRIORITY, COUNT(DISTINCT r.rack_id) AS RACK_COUNT, "
            "COUNT(*) AS TEST_COUNT FROM racks r CROSS JOIN samples s ON s.rack_id = r.rack_id "
            "CROSS JOIN lab_tracking t ON t.lab_id = s.lab_id "
            "WHERE r.lab_code = ?1 AND t.status = 'READY' AND t.test_action IS NULL "
            "AND (?2 IS NULL OR t.test_group = ?2) AND t.run_no = (SELECT MAX(x.run_no) FROM "
            "lab_tracking x WHERE x.lab_id = t.lab_id AND x.test_group = t.test_group) "
            "GROUP BY upper(t.priority) ORDER BY %1, upper(t.priority)")
            .arg(kPriorityRank.arg(QStringLiteral("upper(t.priority)")));
    return lims.db().query(
        sql,
        {a.text("lab_code"), a.isNull("test_group") ? QVariant() : QVariant(a.text("test_group"))});
}

ResultSet outstandingRacks(EmbeddedLims& lims, const Args& a) {
    const bool weighedFilter = !a.isNull("isweighed") && a.integer("isweighed") == 0;
    if (lims.hasRackList() && !weighedFilter) {
        // The same answer from the kept rows, read in the list's order by rack_list_order; a
        // rack's other priorities are looked up only when a priority is asked for.
        const bool allGroups = a.isNull("test_group");
        const QString sql =
            QStringLiteral(
                "SELECT l.rack_id AS RACK_ID, r.rack_desc AS RACK_DESC, l.priority AS PRIORITY, "
                "l.test_count AS TEST_COUNT, l.oldest_received AS OLDEST_RECEIVED, "
                "r.curr_user AS CURR_USER, r.curr_station AS CURR_STATION "
                "FROM rack_list l CROSS JOIN racks r ON r.rack_id = l.rack_id "
                "WHERE l.lab_code = ?1 AND %1 AND (?3 IS NULL OR EXISTS (SELECT 1 FROM "
                "rack_summary x WHERE x.rack_id = l.rack_id AND x.priority = upper(?3)%2)) "
                "ORDER BY l.oldest_received, l.rack_desc")
                .arg(allGroups ? QStringLiteral("l.test_group IS NULL")
                               : QStringLiteral("l.test_group = ?2"),
                     allGroups ? QString() : QStringLiteral(" AND x.test_group = ?2"));
        return lims.db().query(
            sql,
            {a.text("lab_code"), allGroups ? QVariant() : QVariant(a.text("test_group")),
             a.isNull("priority") ? QVariant() : QVariant(a.text("priority").trimmed())},
            {QStringLiteral("OLDEST_RECEIVED")});
    }
    if (lims.hasRackSummary() && !weighedFilter) {
        // The same answer from the per-rack summary of the outstanding tests.
        const QString sql =
            QStringLiteral(
                "SELECT r.rack_id AS RACK_ID, r.rack_desc AS RACK_DESC, %1 AS PRIORITY, "
                "SUM(x.test_count) AS TEST_COUNT, MIN(x.oldest_received) AS OLDEST_RECEIVED, "
                "r.curr_user AS CURR_USER, r.curr_station AS CURR_STATION "
                "FROM racks r CROSS JOIN rack_summary x ON x.rack_id = r.rack_id "
                "WHERE r.lab_code = ?1 AND (?2 IS NULL OR x.test_group = ?2) "
                "GROUP BY r.rack_id HAVING ?3 IS NULL OR SUM(x.priority = upper(?3)) > 0 "
                "ORDER BY MIN(x.oldest_received), r.rack_desc")
                .arg(kBestPriority.arg(kPriorityRank.arg(QStringLiteral("x.priority")),
                                       QStringLiteral("x.priority")));
        return lims.db().query(
            sql,
            {a.text("lab_code"),
             a.isNull("test_group") ? QVariant() : QVariant(a.text("test_group")),
             a.isNull("priority") ? QVariant() : QVariant(a.text("priority").trimmed())},
            {QStringLiteral("OLDEST_RECEIVED")});
    }
    // Racks by their keys, then each sample's tests; a test counts when it is the sample's
    // latest run of its group and is still outstanding.
    QString sql =
        QStringLiteral(
            "SELECT r.rack_id AS RACK_ID, r.rack_desc AS RACK_DESC, %1 AS PRIORITY, "
            "COUNT(*) AS TEST_COUNT, MIN(s.received_datetime) AS OLDEST_RECEIVED, "
            "r.curr_user AS CURR_USER, r.curr_station AS CURR_STATION "
            "FROM racks r CROSS JOIN samples s ON s.rack_id = r.rack_id "
            "CROSS JOIN lab_tracking t ON t.lab_id = s.lab_id "
            "WHERE r.lab_code = ?1 AND t.status = 'READY' AND t.test_action IS NULL "
            "AND (?2 IS NULL OR t.test_group = ?2) AND t.run_no = (SELECT MAX(x.run_no) FROM "
            "lab_tracking x WHERE x.lab_id = t.lab_id AND x.test_group = t.test_group) ")
            .arg(kBestPriority.arg(kPriorityRank.arg(QStringLiteral("t.priority")),
                                   QStringLiteral("t.priority")));
    if (weighedFilter)
        sql += QStringLiteral("AND isnumeric(t.weight) = 0 ");
    sql += QStringLiteral(
        "GROUP BY r.rack_id HAVING ?3 IS NULL OR SUM(upper(t.priority) = upper(?3)) > 0 "
        "ORDER BY MIN(s.received_datetime), r.rack_desc");
    return lims.db().query(
        sql,
        {a.text("lab_code"), a.isNull("test_group") ? QVariant() : QVariant(a.text("test_group")),
         a.isNull("priority") ? QVariant() : QVariant(a.text("priority").trimmed())},
        {QStringLiteral("OLDEST_RECEIVED")});
}

ResultSet rackSample(EmbeddedLims& lims, const Args& a) {
    QString sql = QStringLiteral(
        "SELECT r.rack_id AS RACK_ID, r.rack_desc AS RACK_DESC, s.position AS POSITION, "
        "s.lab_id AS LAB_ID, s.lab_number AS LAB_NUMBER, t.test_group AS TEST_GROUP, "
        "t.status AS STATUS, t.priority AS PRIORITY, t.run_no AS RUN_NO "
        "FROM samples s JOIN racks r ON r.rack_id = s.rack_id "
        "JOIN lab_tracking t ON t.tracking_id = %1 "
        "WHERE %2 AND %3 AND %4 AND (?4 IS NULL OR t.status = ?4) "
        "AND t.test_action IS NULL ");
    // A key that is not given is left out of the condition (as "?n IS NULL", which holds), so
    // that the given ones can use their indexes.
    const auto key = [&](const char* name, const char* column, const char* parameter) {
        return a.isNull(name)
                   ? QStringLiteral("%1 IS NULL").arg(QLatin1String(parameter))
                   : QStringLiteral("%1 = %2").arg(QLatin1String(column), QLatin1String(parameter));
    };
    sql = sql.arg(kCurrentTest.arg(QStringLiteral("s.lab_id"), QStringLiteral("?5")),
                  key("lab_number", "s.lab_number", "?1"), key("lab_code", "s.lab_code", "?2"),
                  key("lab_id", "s.lab_id", "?3"));
    if (!a.isNull("showweighed") && a.integer("showweighed") == 0)
        sql += QStringLiteral("AND isnumeric(t.weight) = 0 ");
    sql += QStringLiteral("ORDER BY r.rack_desc LIMIT 1");
    if (a.isNull("lab_number") && a.isNull("lab_id"))
        throw LimsError{50000, QStringLiteral("A lab number or a lab id is required.")};
    return lims.db().query(
        sql, {a.isNull("lab_number") ? QVariant() : QVariant(a.text("lab_number").trimmed()),
              a.isNull("lab_code") ? QVariant() : QVariant(a.text("lab_code")), a.value("lab_id"),
              a.isNull("status") ? QVariant() : QVariant(a.text("status")), a.text("test_group")});
}

} // namespace limsprocs::detail
