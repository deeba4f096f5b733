#include "lims/LimsProcedures.h"

#include "iso/IsoCoding.h"
#include "lims/EmbeddedLims.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <cmath>
#include <vector>

namespace limsprocs {

namespace {

using Row = ResultSet::Row;

enum class ParamType { Text, Int, Number, Flag };

struct ParamSpec {
    const char* name; // without "@"
    ParamType type;
    bool required;
    bool secret = false; // never journaled: replaced by "****" however it is passed
};

// The values of one call by lower-case parameter name, converted to the parameter's type.
class Args {
public:
    QVariant value(const char* name) const { return m_values.value(QLatin1String(name)); }
    bool isNull(const char* name) const { return value(name).isNull(); }
    // Text with trailing blanks dropped, as the LIMS's comparisons ignore them.
    QString text(const char* name) const {
        QString t = value(name).toString();
        while (t.endsWith(QLatin1Char(' ')))
            t.chop(1);
        return t;
    }
    qlonglong integer(const char* name, qlonglong fallback = 0) const {
        const QVariant v = value(name);
        return v.isNull() ? fallback : v.toLongLong();
    }
    QHash<QString, QVariant> m_values;
};

struct Procedure {
    QString name; // three-part name as the LIMS writes it
    std::vector<ParamSpec> params;
    ResultSet (*run)(EmbeddedLims&, const Args&);
};

LimsError conversionError(ParamType type) {
    return LimsError{LimsErrors::kConversion,
                     type == ParamType::Int
                         ? QStringLiteral("Error converting data type varchar to int.")
                         : QStringLiteral("Error converting data type varchar to numeric.")};
}

QVariant convert(const QVariant& v, ParamType type) {
    if (v.isNull())
        return v;
    static const QRegularExpression integer(QStringLiteral("^\\s*[-+]?\\d+\\s*$"));
    static const QRegularExpression decimal(
        QStringLiteral("^\\s*[-+]?(\\d+(\\.\\d*)?|\\.\\d+)\\s*$"));
    switch (type) {
    case ParamType::Text:
        return v.typeId() == QMetaType::QString ? v : QVariant(v.toString());
    case ParamType::Int: {
        if (v.typeId() == QMetaType::LongLong)
            return v;
        if (v.typeId() == QMetaType::Double) {
            const double d = v.toDouble();
            if (d != std::floor(d) || std::fabs(d) > 9e15)
                throw conversionError(type);
            return QVariant(qlonglong(d));
        }
        const QString t = v.toString();
        if (t.trimmed().isEmpty())
            return QVariant(qlonglong(0));
        if (!integer.match(t).hasMatch())
            throw conversionError(type);
        bool ok = false;
        const qlonglong n = t.trimmed().toLongLong(&ok);
        if (!ok)
            throw conversionError(type);
        return QVariant(n);
    }
    case ParamType::Number: {
        if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double)
            return QVariant(v.toDouble());
        const QString t = v.toString();
        if (!decimal.match(t).hasMatch())
            throw conversionError(type);
        return QVariant(t.trimmed().toDouble());
    }
    case ParamType::Flag: {
        // Completion flags arrive as -1/0/1 or as True/False.
        const QString t = v.toString().trimmed().toLower();
        if (t == QLatin1String("true") || t == QLatin1String("-1") || t == QLatin1String("1") ||
            t == QLatin1String("y"))
            return QVariant(qlonglong(-1));
        if (t == QLatin1String("false") || t == QLatin1String("0") || t == QLatin1String("n") ||
            t.isEmpty())
            return QVariant(qlonglong(0));
        throw conversionError(ParamType::Int);
    }
    }
    return v;
}

ResultSet answer(const QStringList& columns, const QVector<Row>& rows) {
    return ResultSet(columns, rows);
}

// The one-row answer of a procedure that changes state: ERROR 0 on success, MESSAGE to show.
ResultSet statusAnswer(int error, const QString& message, const QStringList& moreColumns = {},
                       const Row& moreValues = {}) {
    QStringList columns{QStringLiteral("ERROR"), QStringLiteral("MESSAGE")};
    columns += moreColumns;
    Row row{QVariant(qlonglong(error)), QVariant(message)};
    row += moreValues;
    return answer(columns, {row});
}

QString nowText(EmbeddedLims& lims) {
    return limsTimestamp(lims.now());
}

const QString kPriorityRank =
    QStringLiteral("CASE upper(%1) WHEN 'CRITICAL' THEN 1 WHEN 'URGENT' THEN 2 WHEN 'RUSH' THEN 3 "
                   "WHEN 'RETEST' THEN 4 ELSE 5 END");

// The latest run of a sample's test of a group.
const QString kCurrentTest = QStringLiteral(
    "(SELECT c.tracking_id FROM lab_tracking c WHERE c.lab_id = %1 AND c.test_group = %2 "
    "ORDER BY c.run_no DESC, c.tracking_id DESC LIMIT 1)");

// The highest of a set of priorities: the rank digit sorts, the text follows it.
const QString kBestPriority = QStringLiteral("substr(MIN((%1) || upper(%2)), 2)");

struct Sample {
    qlonglong labId = 0;
    QString labNumber;
    QString labCode;
    QString componentCode;
    qlonglong rackId = 0;
};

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

struct Test {
    qlonglong trackingId = 0;
    qlonglong runNo = 0;
    QString status;
    QString priority;
    QString testAction;
};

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

QString fullName(EmbeddedLims& lims, const QVariant& empNum) {
    const QVariant name = lims.db().scalar(
        QStringLiteral("SELECT first_name || ' ' || last_name FROM employees WHERE emp_num = ?"),
        {empNum});
    return name.isNull() ? QStringLiteral("employee %1").arg(empNum.toString()) : name.toString();
}

// --- lab.dbo.validate_password -------------------------------------------------------------

ResultSet validatePassword(EmbeddedLims& lims, const Args& a) {
    const QStringList columns{QStringLiteral("EMP_NUM"), QStringLiteral("ISADMIN"),
                              QStringLiteral("FIRSTNAME"), QStringLiteral("LASTNAME"),
                              QStringLiteral("Qvo_Func")};
    if (a.isNull("userpassword") || a.value("userpassword").toString().isEmpty())
        return answer(columns, {});
    const QString password = a.value("userpassword").toString();
    ResultSet rs = lims.db().query(
        QStringLiteral("SELECT emp_num, is_admin, first_name, last_name, func_group, "
                       "password_salt, password_hash FROM employees WHERE lab_code = ?1 AND "
                       "dismissed = 'N' AND password_hash IS NOT NULL ORDER BY emp_num"),
        {a.text("labcode")});
    for (; !rs.atEnd(); rs.moveNext()) {
        if (limsPasswordHash(rs.text(QStringLiteral("password_salt")), password) ==
            rs.text(QStringLiteral("password_hash"))) {
            return answer(columns,
                          {{rs.value(0), rs.value(1), rs.value(2), rs.value(3), rs.value(4)}});
        }
    }
    return answer(columns, {});
}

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

// --- tests: repeats and removals -------------------------------------------------------------

QString resultTable(const QString& testGroup) {
    static const QHash<QString, QString> tables{
        {QStringLiteral("KF"), QStringLiteral("testgroup_kf")},
        {QStringLiteral("TAN MAN"), QStringLiteral("testgroup_tanman")},
        {QStringLiteral("TAN AUTO"), QStringLiteral("testgroup_tanauto")},
        {QStringLiteral("TBN"), QStringLiteral("testgroup_tbn")},
        {QStringLiteral("SPECGRAVITY"), QStringLiteral("testgroup_specgravity")},
        {QStringLiteral("SCREEN"), QStringLiteral("testgroup_screen")}};
    return tables.value(testGroup.trimmed().toUpper());
}

ResultSet insertTest(EmbeddedLims& lims, const Args& a) {
    const QStringList columns{QStringLiteral("STATUS"), QStringLiteral("LAB_ID"),
                              QStringLiteral("LAB_CODE"), QStringLiteral("RUN_NO"),
                              QStringLiteral("MESSAGE")};
    const bool wantsAnswer =
        a.isNull("return_status") ||
        a.text("return_status").trimmed().compare(QLatin1String("N"), Qt::CaseInsensitive) != 0;
    const auto reply = [&](const Row& row) {
        return answer(columns, wantsAnswer ? QVector<Row>{row} : QVector<Row>{});
    };
    const QString group = a.text("testgrp").trimmed();
    const std::optional<Sample> sample = findSample(lims, a.text("labcode"), a.text("labnumber"));
    if (!sample)
        return reply(
            {QStringLiteral("NOT_FOUND"), QVariant(), a.text("labcode"), QVariant(),
             QStringLiteral("Sample %1 is not known.").arg(a.text("labnumber").trimmed())});
    const std::optional<Test> test = currentTest(lims, sample->labId, group);
    if (!test)
        return reply({QStringLiteral("NOT_FOUND"), sample->labId, sample->labCode, QVariant(),
                      QStringLiteral("Sample %1 has no %2 test.").arg(sample->labNumber, group)});
    if (test->status.compare(QLatin1String("READY"), Qt::CaseInsensitive) == 0)
        return reply({QStringLiteral("READY"), sample->labId, sample->labCode, test->runNo,
                      QStringLiteral("The test is already outstanding.")});
    const QString kind = a.text("class").trimmed().toUpper();
    const QString priority =
        kind == QLatin1String("REDO") ? QStringLiteral("RETEST") : test->priority;
    const qlonglong runNo = test->runNo + 1;
    lims.db().exec(QStringLiteral("INSERT INTO lab_tracking(lab_id, lab_code, test_group, run_no, "
                                  "status, priority, class, comments, date_added) "
                                  "VALUES(?, ?, ?, ?, 'READY', ?, ?, ?, ?)"),
                   {sample->labId, sample->labCode, group, runNo, priority, kind,
                    a.value("comments"), nowText(lims)});
    const QString table = resultTable(group);
    if (!table.isEmpty())
        lims.db().exec(
            QStringLiteral("INSERT OR IGNORE INTO %1(lab_id, run_no) VALUES(?, ?)").arg(table),
            {sample->labId, runNo});
    return reply({QStringLiteral("READY"), sample->labId, sample->labCode, runNo, QString()});
}

ResultSet testAction(EmbeddedLims& lims, const Args& a) {
    const QStringList columns{QStringLiteral("LAB_STATUS"), QStringLiteral("LAB_ID"),
                              QStringLiteral("RUN_NO"),     QStringLiteral("TEST_ACTION"),
                              QStringLiteral("ERROR"),      QStringLiteral("MESSAGE")};
    const QString group = a.text("testgrp").trimmed();
    const QString action = a.text("testaction").trimmed().toUpper();
    std::optional<Sample> sample;
    if (!a.isNull("labid"))
        sample = findSampleById(lims, a.integer("labid"));
    else if (!a.isNull("labnumber"))
        sample = findSample(lims, a.text("labcode"), a.text("labnumber"));
    const auto refuse = [&](const QVariant& status, const QVariant& labId, const QString& message) {
        return answer(columns, {{status, labId, QVariant(), action, qlonglong(1), message}});
    };
    if (!sample)
        return refuse(QVariant(), QVariant(), QStringLiteral("The sample is not known."));
    if (action.isEmpty())
        return refuse(QVariant(), sample->labId, QStringLiteral("A test action is required."));
    const std::optional<Test> test = currentTest(lims, sample->labId, group);
    if (!test || test->status.compare(QLatin1String("READY"), Qt::CaseInsensitive) != 0)
        return refuse(
            test ? QVariant(test->status) : QVariant(), sample->labId,
            QStringLiteral("Sample %1 has no outstanding %2 test.").arg(sample->labNumber, group));
    lims.db().exec(QStringLiteral("UPDATE lab_tracking SET status = 'DONE', test_action = ?, "
                                  "emp_num = ?, date_completed = ? WHERE tracking_id = ?"),
                   {action, a.value("empnum"), nowText(lims), test->trackingId});
    return answer(columns, {{QStringLiteral("DONE"), sample->labId, test->runNo, action,
                             qlonglong(0), QString()}});
}

// --- screening ------------------------------------------------------------------------------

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

// --- the catalogue -----------------------------------------------------------------------------

const QHash<QString, Procedure>& catalogue() {
    static const QHash<QString, Procedure> procedures = [] {
        const auto T = ParamType::Text;
        const auto I = ParamType::Int;
        const auto F = ParamType::Flag;
        const std::vector<Procedure> list{
            {QStringLiteral("lab.dbo.validate_password"),
             {{"source", T, false}, {"UserPassword", T, true, true}, {"labcode", T, true}},
             validatePassword},
            {QStringLiteral("labrack.dbo.outstanding_rackTests"),
             {{"rack_desc", T, true},
              {"test_group", T, true},
              {"weight_required", I, false},
              {"showWeighed", I, false}},
             outstandingRackTests},
            {QStringLiteral("labrack.dbo.rack_acquisition_upd"),
             {{"rack_id", I, true},
              {"emp_num", I, true},
              {"station", T, true},
              {"action", T, true}},
             rackAcquisition},
            {QStringLiteral("labrack.dbo.get_rack_priority"),
             {{"lab_code", T, true},
              {"test_group", T, false},
              {"weight_required", I, false},
              {"isWeighed", I, false},
              {"spat", I, false},
              {"visual", I, false},
              {"test", I, false}},
             rackPriority},
            {QStringLiteral("labrack.dbo.outstanding_racks"),
             {{"lab_code", T, true},
              {"test_group", T, false},
              {"priority", T, false},
              {"weight_required", I, false},
              {"isWeighed", I, false},
              {"spat", I, false},
              {"visual", I, false}},
             outstandingRacks},
            {QStringLiteral("labrack.dbo.Get_RackSample"),
             {{"lab_number", T, false},
              {"lab_code", T, false},
              {"lab_id", I, false},
              {"test_group", T, true},
              {"weight_required", I, false},
              {"showWeighed", I, false},
              {"status", T, false},
              {"test", T, false}},
             rackSample},
            {QStringLiteral("lab.dbo.import_PC002"),
             {{"labnumber", T, true},
              {"instrumentid", T, false},
              {"filename", T, false},
              {"labcode", T, true},
              {"method", T, false},
              {"sampleVolume", T, true},
              {"factorVolume", ParamType::Number, false},
              {"pc2m", T, false},
              {"pc5m", T, false},
              {"pc15m", T, false},
              {"pc25m", T, false},
              {"pc50m", T, false},
              {"pc100m", T, false},
              {"pc200m", T, false},
              {"empnum", I, true},
              {"test", T, false}},
             importPC002},
            {QStringLiteral("lab.dbo.labtrack_inserttest"),
             {{"labnumber", T, true},
              {"labcode", T, true},
              {"testgrp", T, true},
              {"class", T, false},
              {"comments", T, false},
              {"return_status", T, false}},
             insertTest},
            {QStringLiteral("lab.dbo.labtrack_testaction"),
             {{"labnumber", T, false},
              {"labId", I, false},
              {"empnum", I, true},
              {"labcode", T, false},
              {"testgrp", T, true},
              {"testAction", T, true}},
             testAction},
            {QStringLiteral("lab.dbo.tgrp_query"),
             {{"testgroup", T, true},
              {"labid", I, true},
              {"labcode", T, false},
              {"status", T, false},
              {"histories", T, false}},
             tgrpQuery},
            {QStringLiteral("lab.dbo.tgrp_Screen_upd"),
             {{"labid", I, true},
              {"saveaction", T, true},
              {"testgroup", T, false},
              {"white_metal", T, false},
              {"babbitt", T, false},
              {"precipitate", T, false},
              {"silt", T, false},
              {"debris", T, false},
              {"dirt", T, false},
              {"appearance", T, false},
              {"odor", T, false},
              {"h2o_emul", T, false},
              {"h2o_free", T, false},
              {"completed", T, false},
              {"runno", I, false},
              {"status_visual", F, false},
              {"status_spat", F, false},
              {"status_image", F, false}},
             screenUpdate},
            {QStringLiteral("labrack.dbo.get_batch_samples"),
             {{"batch_id", I, false},
              {"lab_code", T, false},
              {"instrument_id", T, false},
              {"test_group", T, false}},
             batchSamples},
            {QStringLiteral("labrack.dbo.set_batch_samples"),
             {{"batch_id", I, false},
              {"batch_name", T, false},
              {"sample_id", T, false},
              {"sample_type", T, false},
              {"weight", T, false},
              {"instrument_id", T, true},
              {"test_group", T, true},
              {"lab_code", T, false}},
             saveBatch},
            {QStringLiteral("labrack.dbo.Set_Batch_Closed"),
             {{"batch_id", I, true}, {"file_name", T, false}, {"completedBy", T, false}},
             closeBatch},
            {QStringLiteral("labrack.dbo.set_Batch_Sample_del"),
             {{"batch_id", I, true}, {"position", I, true}},
             deleteBatchSample},
            {QStringLiteral("labrack.dbo.get_BatchRacks_Available"),
             {{"instrument_id", T, true}, {"test_group", T, true}},
             availableBatchRacks},
            {QStringLiteral("labrack.dbo.get_pc_history"),
             {{"labcode", T, true}, {"labnumber", T, true}},
             pcHistory},
            {QStringLiteral("labrack.dbo.set_PC_Bath"),
             {{"sampleId", T, true},
              {"extra", T, false},
              {"empNum", I, true},
              {"position", I, true},
              {"instrumentId", T, false},
              {"action", T, true},
              {"test", I, false}},
             pcBath},
            {QStringLiteral("labrack.dbo.Get_PC_Bath_OldestRack"),
             {{"labcode", T, true}},
             bathOldestRack},
        };
        QHash<QString, Procedure> byName;
        for (const Procedure& p : list)
            byName.insert(p.name.toLower(), p);
        return byName;
    }();
    return procedures;
}

QString fullProcedureName(const QString& written) {
    const QStringList parts = written.split(QLatin1Char('.'));
    if (parts.size() == 1)
        return QStringLiteral("lab.dbo.") + written;
    if (parts.size() == 2)
        return QStringLiteral("lab.") + written;
    return written;
}

} // namespace

QString isoCode(double count, double volume) {
    if (!std::isfinite(count) || !std::isfinite(volume))
        return QString();
    // The bench's own coding: whole counts and volume (halves to even), then the code table.
    const double c = roundHalfEven(count);
    const double v = roundHalfEven(volume);
    if (c < 1 || v < 1)
        return QString();
    constexpr double kInt64Bound = 9223372036854775808.0;
    if (c >= kInt64Bound || v >= kInt64Bound) {
        const double perMl = roundHalfEven(c / v);
        return perMl >= kInt64Bound ? QString() : isoCodeForPerMl(std::int64_t(perMl));
    }
    return isoCodeForPerMl(dividedHalfEven(std::int64_t(c), std::int64_t(v)));
}

QStringList procedureNames() {
    QStringList names;
    for (const Procedure& p : catalogue())
        names.append(p.name);
    names.sort(Qt::CaseInsensitive);
    return names;
}

const tsql::SecretArguments& secretArguments() {
    static const tsql::SecretArguments secrets = [] {
        tsql::SecretArguments result;
        QSet<QString> names;
        for (const Procedure& p : catalogue()) {
            for (const ParamSpec& param : p.params) {
                if (param.secret) {
                    names.insert(QStringLiteral("@") + QString::fromLatin1(param.name).toLower());
                    result.markers.append(QStringLiteral("@") + QLatin1String(param.name));
                    result.markers.append(p.name.section(QLatin1Char('.'), -1));
                }
            }
        }
        result.isSecret = [names](const QString& procedure, int position, const QString& name) {
            // A named secret is hidden whatever the procedure, so a misspelt name hides it too.
            if (!name.isEmpty())
                return names.contains(name.toLower());
            const auto it = catalogue().constFind(fullProcedureName(procedure).toLower());
            return it != catalogue().constEnd() && position >= 0 &&
                   position < int(it->params.size()) && it->params.at(position).secret;
        };
        return result;
    }();
    return secrets;
}

QString maskSecrets(const QString& sql) {
    return tsql::maskSecrets(sql, secretArguments());
}

namespace {
std::optional<tsql::SourceObject> resolveSourceObject(const QString& name, bool groupCounts) {
    // Each count read from the open-tests index alone; the weights only where one is entered.
    static const QString testGroupCount = QStringLiteral(
        "SELECT {1} AS LAB_CODE, g.test_group AS TEST_GROUP, "
        "(SELECT COUNT(*) FROM lab_tracking t WHERE t.status = 'READY' AND "
        "t.test_group = g.test_group AND t.lab_code = {1} AND t.test_action IS NULL) AS \"COUNT\", "
        "(SELECT coalesce(SUM(isnumeric(t.weight)), 0) FROM lab_tracking t WHERE t.status = "
        "'READY' AND t.test_group = g.test_group AND t.lab_code = {1} AND t.test_action IS NULL "
        "AND t.weight IS NOT NULL) AS WEIGHED_COUNT, g.weighed AS isWeighed "
        "FROM test_groups g WHERE {2} IS NULL OR g.test_group = {2} ORDER BY g.test_group");
    // The same answer with the count read from the kept counts.
    static const QString testGroupCountKept =
        QString(testGroupCount)
            .replace(QStringLiteral(
                         "(SELECT COUNT(*) FROM lab_tracking t WHERE t.status = 'READY' AND "
                         "t.test_group = g.test_group AND t.lab_code = {1} AND t.test_action IS "
                         "NULL)"),
                     QStringLiteral(
                         "coalesce((SELECT SUM(c.open_count) FROM group_summary c WHERE c.lab_code "
                         "= {1} AND c.test_group = g.test_group), 0)"));
    if (groupCounts &&
        name.compare(QLatin1String("labrack.dbo.tbl_testgroup_count"), Qt::CaseInsensitive) == 0)
        return tsql::SourceObject{testGroupCountKept, 2, false};
    static const QHash<QString, tsql::SourceObject> objects{
        {QStringLiteral("sop.dbo.documents"), {QStringLiteral("documents"), -1, false}},
        {QStringLiteral("labrack.dbo.lab_software"), {QStringLiteral("lab_software"), -1, false}},
        {QStringLiteral("labrack.dbo.lab_software_settings"),
         {QStringLiteral("lab_software_settings"), -1, false}},
        {QStringLiteral("corhr.dbo.view_employees"), {QStringLiteral("view_employees"), -1, false}},
        {QStringLiteral("labrack.dbo.tbl_testgroup_count"), {testGroupCount, 2, false}},
        {QStringLiteral("lab.dbo.lab_tracking"), {QStringLiteral("lab_tracking"), -1, true}},
        {QStringLiteral("lab.dbo.testgroup_kf"), {QStringLiteral("testgroup_kf"), -1, true}},
        {QStringLiteral("lab.dbo.testgroup_tanman"),
         {QStringLiteral("testgroup_tanman"), -1, true}},
        {QStringLiteral("lab.dbo.testgroup_tanauto"),
         {QStringLiteral("testgroup_tanauto"), -1, true}},
        {QStringLiteral("lab.dbo.testgroup_tbn"), {QStringLiteral("testgroup_tbn"), -1, true}},
        {QStringLiteral("lab.dbo.testgroup_specgravity"),
         {QStringLiteral("testgroup_specgravity"), -1, true}},
        {QStringLiteral("lab.dbo.testgroup_pc"), {QStringLiteral("testgroup_pc"), -1, false}},
        {QStringLiteral("lab.dbo.testgroup_screen"),
         {QStringLiteral("testgroup_screen"), -1, false}},
        {QStringLiteral("lab.dbo.samples"), {QStringLiteral("samples"), -1, false}},
        {QStringLiteral("labrack.dbo.racks"), {QStringLiteral("racks"), -1, false}},
    };
    const auto it = objects.constFind(name.toLower());
    if (it == objects.constEnd())
        return std::nullopt;
    return *it;
}
} // namespace

std::optional<tsql::SourceObject> resolveObject(const QString& name) {
    return resolveSourceObject(name, false);
}

std::optional<tsql::SourceObject> resolveObjectFromSummaries(const QString& name) {
    return resolveSourceObject(name, true);
}

bool changesData(const tsql::ProcedureCall& call) {
    // The procedures that answer from the store and change nothing; a new procedure is taken to
    // write until it is listed here (EmbeddedLims refuses a listed one that writes).
    static const QSet<QString> readers{
        QStringLiteral("lab.dbo.validate_password"),
        QStringLiteral("labrack.dbo.outstanding_racktests"),
        QStringLiteral("labrack.dbo.get_rack_priority"),
        QStringLiteral("labrack.dbo.outstanding_racks"),
        QStringLiteral("labrack.dbo.get_racksample"),
        QStringLiteral("lab.dbo.tgrp_query"),
        QStringLiteral("labrack.dbo.get_batch_samples"),
        QStringLiteral("labrack.dbo.get_batchracks_available"),
        QStringLiteral("labrack.dbo.get_pc_history"),
        QStringLiteral("labrack.dbo.get_pc_bath_oldestrack"),
    };
    const QString name = fullProcedureName(call.procedure).toLower();
    return catalogue().contains(name) && !readers.contains(name);
}

ResultSet call(EmbeddedLims& lims, const tsql::ProcedureCall& call) {
    const QString fullName = fullProcedureName(call.procedure);
    const auto it = catalogue().constFind(fullName.toLower());
    if (it == catalogue().constEnd())
        throw LimsError{
            LimsErrors::kNoSuchProcedure,
            QStringLiteral("Could not find stored procedure '%1'.").arg(call.procedure)};
    const Procedure& proc = *it;
    Args args;
    QSet<QString> given;
    int positional = 0;
    bool namedSeen = false;
    for (const tsql::Argument& arg : call.arguments) {
        const ParamSpec* declared = nullptr;
        if (arg.name.isEmpty()) {
            if (namedSeen)
                throw LimsError{119, QStringLiteral("Must pass parameter number %1 and subsequent "
                                                    "parameters as '@name = value'.")
                                         .arg(positional + 1)};
            if (positional >= int(proc.params.size()))
                throw LimsError{LimsErrors::kTooManyArguments,
                                QStringLiteral("Procedure or function %1 has too many arguments "
                                               "specified.")
                                    .arg(call.procedure)};
            declared = &proc.params.at(positional++);
        } else {
            namedSeen = true;
            const QString wanted = arg.name.mid(1);
            for (const ParamSpec& p : proc.params) {
                if (wanted.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0)
                    declared = &p;
            }
            if (!declared)
                throw LimsError{LimsErrors::kNotAParameter,
                                QStringLiteral("%1 is not a parameter for procedure %2.")
                                    .arg(arg.name, call.procedure)};
        }
        const QString key = QString::fromLatin1(declared->name).toLower();
        if (given.contains(key))
            throw LimsError{8143, QStringLiteral("Parameter @%1 was supplied multiple times.")
                                      .arg(QLatin1String(declared->name))};
        given.insert(key);
        args.m_values.insert(key, convert(arg.value, declared->type));
    }
    for (const ParamSpec& p : proc.params) {
        if (p.required && !given.contains(QString::fromLatin1(p.name).toLower()))
            throw LimsError{
                LimsErrors::kMissingParameter,
                QStringLiteral("Procedure or function '%1' expects parameter '@%2', "
                               "which was not supplied.")
                    .arg(proc.name.section(QLatin1Char('.'), -1), QLatin1String(p.name))};
    }
    return proc.run(lims, args);
}

} // namespace limsprocs
