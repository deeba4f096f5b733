#include "lims/RackSummary.h"

#include "lims/SqliteDb.h"

#include <QStringList>

namespace {

// Lookups by lab number (the lab code is optional in most procedures), history by sample,
// bath rows by sample, the open tests of a group counted from the index alone, and the open
// batches (the bath of an instrument) without reading every batch ever made.
const char* const kIndexes = R"SQL(
CREATE INDEX IF NOT EXISTS samples_number ON samples(lab_number);
CREATE INDEX IF NOT EXISTS pc_history_sample ON pc_history(lab_id, recorded);
CREATE INDEX IF NOT EXISTS batch_details_sample ON batch_details(sample_id);
CREATE INDEX IF NOT EXISTS lab_tracking_open ON lab_tracking(status, test_group, lab_code,
    test_action, weight);
CREATE INDEX IF NOT EXISTS batches_open ON batches(date_completed, is_bath, instrument_id);
CREATE TABLE IF NOT EXISTS rack_summary(
    rack_id INTEGER NOT NULL, test_group TEXT NOT NULL COLLATE NOCASE, priority TEXT NOT NULL,
    test_count INTEGER NOT NULL, oldest_received DATETIME);
CREATE INDEX IF NOT EXISTS rack_summary_rack ON rack_summary(rack_id);
CREATE TABLE IF NOT EXISTS group_summary(
    lab_code TEXT NOT NULL COLLATE NOCASE, test_group TEXT NOT NULL COLLATE NOCASE,
    open_count INTEGER NOT NULL, UNIQUE(lab_code, test_group));
CREATE TABLE IF NOT EXISTS priority_summary(
    lab_code TEXT NOT NULL COLLATE NOCASE, test_group TEXT NOT NULL COLLATE NOCASE,
    priority TEXT NOT NULL, rack_count INTEGER NOT NULL, test_count INTEGER NOT NULL,
    UNIQUE(lab_code, test_group, priority));
CREATE TABLE IF NOT EXISTS lab_priority_summary(
    lab_code TEXT NOT NULL COLLATE NOCASE, priority TEXT NOT NULL,
    rack_count INTEGER NOT NULL, test_count INTEGER NOT NULL, UNIQUE(lab_code, priority));
CREATE TABLE IF NOT EXISTS rack_list(
    rack_id INTEGER NOT NULL, lab_code TEXT NOT NULL COLLATE NOCASE,
    rack_desc TEXT NOT NULL COLLATE NOCASE, test_group TEXT COLLATE NOCASE, priority TEXT,
    test_count INTEGER NOT NULL, oldest_received DATETIME);
CREATE INDEX IF NOT EXISTS rack_list_rack ON rack_list(rack_id);
CREATE INDEX IF NOT EXISTS rack_list_order ON rack_list(lab_code, test_group, oldest_received,
    rack_desc);
)SQL";

// The open tests of each laboratory and group, as the outstanding-test count reads them
// (status READY, no test action, whatever the run), kept by the triggers below one test at a
// time: counting them afresh reads every open test of the laboratory.
const char* const kGroupCount =
    "SELECT lab_code, test_group, COUNT(*) FROM lab_tracking WHERE status = 'READY' AND "
    "test_action IS NULL AND lab_code IS NOT NULL GROUP BY lab_code, test_group";

// A test of the row (NEW or OLD) leaves or joins its group's count. Plain SQL only, so that
// any program that can write the file (the sqlite3 shell included) keeps the count right.
QString groupCountChange(const char* row, int delta) {
    return QStringLiteral(
               "INSERT INTO group_summary(lab_code, test_group, open_count) "
               "SELECT %1.lab_code, %1.test_group, %2 WHERE upper(%1.status) = 'READY' AND "
               "%1.test_action IS NULL AND %1.lab_code IS NOT NULL "
               "ON CONFLICT(lab_code, test_group) DO UPDATE SET open_count = open_count + %2;")
        .arg(QLatin1String(row))
        .arg(delta);
}

// The outstanding tests of the samples in racks (a rack filter is added), grouped as the
// summary keeps them. The conditions are those of the rack list. Read from the rack: its
// samples by samples_rack, then each sample's tests by lab_tracking_sample (a rack holds at most
// a hundred samples). Left to itself the planner starts from the open tests of the whole
// laboratory instead, tens of thousands of rows for each change of one test.
const char* const kOutstanding =
    "SELECT s.rack_id, t.test_group, upper(t.priority), COUNT(*), MIN(s.received_datetime) "
    "FROM samples s CROSS JOIN lab_tracking t ON t.lab_id = s.lab_id "
    "WHERE %1 AND t.status = 'READY' AND t.test_action IS NULL "
    "AND t.run_no = (SELECT MAX(x.run_no) FROM lab_tracking x WHERE x.lab_id = t.lab_id AND "
    "x.test_group = t.test_group) "
    "GROUP BY s.rack_id, t.test_group, upper(t.priority)";

// The rack list's rows of racks (a condition on r and x is added): per rack and group, and per
// rack over all groups (test group null), its highest priority, its tests and its oldest
// receipt, computed from the rack summary as the rack list computed them before.
const char* const kRackList =
    "SELECT x.rack_id, r.lab_code, r.rack_desc, %2, substr(MIN((CASE upper(x.priority) WHEN "
    "'CRITICAL' THEN 1 WHEN 'URGENT' THEN 2 WHEN 'RUSH' THEN 3 WHEN 'RETEST' THEN 4 ELSE 5 END) "
    "|| upper(x.priority)), 2), SUM(x.test_count), MIN(x.oldest_received) "
    "FROM racks r CROSS JOIN rack_summary x ON x.rack_id = r.rack_id WHERE %1 GROUP BY %3";

QString fillRackList(const QString& condition) {
    return QStringLiteral("INSERT INTO rack_list(rack_id, lab_code, rack_desc, test_group, "
                          "priority, test_count, oldest_received) ") +
           QString::fromLatin1(kRackList).arg(condition, QStringLiteral("x.test_group"),
                                              QStringLiteral("x.rack_id, x.test_group")) +
           QStringLiteral(" UNION ALL ") +
           QString::fromLatin1(kRackList).arg(condition, QStringLiteral("NULL"),
                                              QStringLiteral("x.rack_id")) +
           QStringLiteral(";");
}

// The rack list's rows of one rack (an expression of the trigger's row) made afresh.
QString refreshRackList(const QString& rack) {
    return QStringLiteral("DELETE FROM rack_list WHERE rack_id = %1; ").arg(rack) +
           fillRackList(QStringLiteral("r.rack_id = %1").arg(rack));
}

// Recomputes one rack's rows; rack is an expression of the trigger's row (null: no rack).
QString refreshRack(const QString& rack) {
    return QStringLiteral("DELETE FROM rack_summary WHERE rack_id = %1; "
                          "INSERT INTO rack_summary(rack_id, test_group, priority, test_count, "
                          "oldest_received) %2;")
               .arg(rack, QString::fromLatin1(kOutstanding)
                              .arg(QStringLiteral("s.rack_id = %1").arg(rack))) +
           refreshRackList(rack);
}

// The priority list's counts, per laboratory and priority, for one group (priority_summary)
// and for all groups together (lab_priority_summary): the racks that hold such tests and the
// tests. Computed from the rack summary, as the priority list computed them before.
const char* const kPriorityCount =
    "SELECT r.lab_code, x.test_group, x.priority, COUNT(DISTINCT r.rack_id), SUM(x.test_count) "
    "FROM racks r CROSS JOIN rack_summary x ON x.rack_id = r.rack_id "
    "GROUP BY r.lab_code, x.test_group, x.priority";
const char* const kLabPriorityCount =
    "SELECT r.lab_code, x.priority, COUNT(DISTINCT r.rack_id), SUM(x.test_count) "
    "FROM racks r CROSS JOIN rack_summary x ON x.rack_id = r.rack_id "
    "GROUP BY r.lab_code, x.priority";

// A row of the rack summary (NEW or OLD) joins (sign 1) or leaves (-1) the priority counts of
// its rack's laboratory. Its rack counts once per group and priority, and once per priority
// over all groups, however many rows it has there: a rack's rows may name one group in two
// letter cases. A joining row is already in the table, a leaving one is gone.
QString priorityCountChange(const char* row, int sign) {
    const QString r = QLatin1String(row);
    // The other rows of the rack with the same key: the joining row itself does not count.
    const QString others = sign > 0 ? QStringLiteral(" AND y.rowid <> %1.rowid").arg(r) : QString();
    const auto rackCount = [&](const QString& sameGroup) {
        return QStringLiteral("CASE WHEN EXISTS (SELECT 1 FROM rack_summary y WHERE y.rack_id = "
                              "%1.rack_id AND y.priority = %1.priority%2%3) THEN 0 ELSE %4 END")
            .arg(r, sameGroup, others, QString::number(sign));
    };
    const QString tests =
        (sign > 0 ? QString() : QStringLiteral("-")) + r + QStringLiteral(".test_count");
    const QString upsert =
        QStringLiteral(
            " FROM racks r WHERE r.rack_id = %1.rack_id ON CONFLICT DO UPDATE SET rack_count = "
            "rack_count + excluded.rack_count, test_count = test_count + excluded.test_count;")
            .arg(r);
    return QStringLiteral("INSERT INTO priority_summary(lab_code, test_group, priority, "
                          "rack_count, test_count) SELECT r.lab_code, %1.test_group, "
                          "%1.priority, %2, %3")
               .arg(r, rackCount(QStringLiteral(" AND y.test_group = %1.test_group").arg(r)),
                    tests) +
           upsert +
           QStringLiteral("INSERT INTO lab_priority_summary(lab_code, priority, rack_count, "
                          "test_count) SELECT r.lab_code, %1.priority, %2, %3")
               .arg(r, rackCount(QString()), tests) +
           upsert;
}

// All rows of a rack (an expression of the trigger's row) join (sign 1) or leave (-1) the
// priority counts of laboratory lab: a rack made, removed, renumbered or given to another
// laboratory.
QString rackPriorityChange(const QString& rack, const QString& lab, int sign) {
    const QString racks = QString::number(sign);
    const QString tests =
        sign > 0 ? QStringLiteral("SUM(test_count)") : QStringLiteral("-SUM(test_count)");
    const QString upsert = QStringLiteral(
        " ON CONFLICT DO UPDATE SET rack_count = rack_count + excluded.rack_count, test_count = "
        "test_count + excluded.test_count;");
    return QStringLiteral("INSERT INTO priority_summary(lab_code, test_group, priority, "
                          "rack_count, test_count) SELECT %1, test_group, priority, %3, %4 "
                          "FROM rack_summary WHERE rack_id = %2 GROUP BY test_group, priority")
               .arg(lab, rack, racks, tests) +
           upsert +
           QStringLiteral("INSERT INTO lab_priority_summary(lab_code, priority, rack_count, "
                          "test_count) SELECT %1, priority, %3, %4 FROM rack_summary WHERE "
                          "rack_id = %2 GROUP BY priority")
               .arg(lab, rack, racks, tests) +
           upsert;
}

QString trigger(const char* name, const char* event, const char* table, const char* when,
                const QString& rack) {
    return QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1%2 AFTER %3 ON %4 %5 BEGIN %6 END;")
        .arg(QLatin1String(kRackSummaryTriggerPrefix), QLatin1String(name), QLatin1String(event),
             QLatin1String(table), QLatin1String(when), refreshRack(rack));
}

const char* const kTriggerNames[] = {
    "tracking_insert", "tracking_delete", "tracking_update", "tracking_moved",  "sample_insert",
    "sample_delete",   "sample_update",   "sample_moved",    "group_insert",    "group_delete",
    "group_update",    "priority_insert", "priority_delete", "priority_update", "rack_insert",
    "rack_delete",     "rack_update"};

QString bodyTrigger(const char* name, const char* event, const char* table, const char* when,
                    const QString& body) {
    return QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1%2 AFTER %3 ON %4 %5 BEGIN %6 END;")
        .arg(QLatin1String(kRackSummaryTriggerPrefix), QLatin1String(name), QLatin1String(event),
             QLatin1String(table), QLatin1String(when), body);
}

QString groupTrigger(const char* name, const char* event, const QString& body) {
    return bodyTrigger(name, event, "lab_tracking", "", body);
}

} // namespace

void createRackSummary(SqliteDb& db) {
    const bool existed = hasRackSummary(db);
    // Files of an earlier version have the rack summary but not the group or priority counts.
    const bool hadGroupCounts = hasGroupCounts(db);
    const bool hadPriorityCounts = hasPriorityCounts(db);
    const bool hadRackList = hasRackList(db);
    db.script(QString::fromLatin1(kIndexes));
    // The rack of the sample a test belongs to.
    const QString rackOf = QStringLiteral("(SELECT rack_id FROM samples WHERE lab_id = %1.lab_id)");
    const char* const trackingColumns =
        "UPDATE OF lab_id, test_group, run_no, status, priority, test_action";
    const char* const sampleColumns = "UPDATE OF lab_id, rack_id, received_datetime";
    const QStringList triggers{
        trigger(kTriggerNames[0], "INSERT", "lab_tracking",
                "WHEN EXISTS (SELECT 1 FROM samples WHERE lab_id = NEW.lab_id AND rack_id IS NOT "
                "NULL)",
                rackOf.arg(QStringLiteral("NEW"))),
        trigger(kTriggerNames[1], "DELETE", "lab_tracking", "", rackOf.arg(QStringLiteral("OLD"))),
        trigger(kTriggerNames[2], trackingColumns, "lab_tracking", "",
                rackOf.arg(QStringLiteral("NEW"))),
        trigger(kTriggerNames[3], trackingColumns, "lab_tracking",
                "WHEN OLD.lab_id IS NOT NEW.lab_id", rackOf.arg(QStringLiteral("OLD"))),
        trigger(kTriggerNames[4], "INSERT", "samples", "WHEN NEW.rack_id IS NOT NULL",
                QStringLiteral("NEW.rack_id")),
        trigger(kTriggerNames[5], "DELETE", "samples", "WHEN OLD.rack_id IS NOT NULL",
                QStringLiteral("OLD.rack_id")),
        trigger(kTriggerNames[6], sampleColumns, "samples", "WHEN NEW.rack_id IS NOT NULL",
                QStringLiteral("NEW.rack_id")),
        trigger(kTriggerNames[7], sampleColumns, "samples",
                "WHEN OLD.rack_id IS NOT NULL AND OLD.rack_id IS NOT NEW.rack_id",
                QStringLiteral("OLD.rack_id")),
        groupTrigger(kTriggerNames[8], "INSERT", groupCountChange("NEW", 1)),
        groupTrigger(kTriggerNames[9], "DELETE", groupCountChange("OLD", -1)),
        groupTrigger(kTriggerNames[10], "UPDATE OF lab_code, test_group, status, test_action",
                     groupCountChange("OLD", -1) + groupCountChange("NEW", 1)),
        bodyTrigger(kTriggerNames[11], "INSERT", "rack_summary", "", priorityCountChange("NEW", 1)),
        bodyTrigger(kTriggerNames[12], "DELETE", "rack_summary", "",
                    priorityCountChange("OLD", -1)),
        bodyTrigger(kTriggerNames[13], "UPDATE", "rack_summary", "",
                    priorityCountChange("OLD", -1) + priorityCountChange("NEW", 1)),
        bodyTrigger(
            kTriggerNames[14], "INSERT", "racks", "",
            rackPriorityChange(QStringLiteral("NEW.rack_id"), QStringLiteral("NEW.lab_code"), 1) +
                refreshRackList(QStringLiteral("NEW.rack_id"))),
        bodyTrigger(
            kTriggerNames[15], "DELETE", "racks", "",
            rackPriorityChange(QStringLiteral("OLD.rack_id"), QStringLiteral("OLD.lab_code"), -1) +
                QStringLiteral("DELETE FROM rack_list WHERE rack_id = OLD.rack_id;")),
        bodyTrigger(
            kTriggerNames[16], "UPDATE OF rack_id, lab_code, rack_desc", "racks",
            "WHEN OLD.rack_id IS NOT NEW.rack_id OR OLD.lab_code IS NOT NEW.lab_code OR "
            "OLD.rack_desc IS NOT NEW.rack_desc",
            rackPriorityChange(QStringLiteral("OLD.rack_id"), QStringLiteral("OLD.lab_code"), -1) +
                rackPriorityChange(QStringLiteral("NEW.rack_id"), QStringLiteral("NEW.lab_code"),
                                   1) +
                QStringLiteral("DELETE FROM rack_list WHERE rack_id = OLD.rack_id;") +
                refreshRackList(QStringLiteral("NEW.rack_id"))),
    };
    // Triggers of an older version are replaced by the current ones.
    for (const char* name : kTriggerNames)
        db.script(QStringLiteral("DROP TRIGGER IF EXISTS %1%2")
                      .arg(QLatin1String(kRackSummaryTriggerPrefix), QLatin1String(name)));
    for (const QString& sql : triggers)
        db.script(sql);
    if (!existed)
        db.script(QStringLiteral("DELETE FROM rack_summary; INSERT INTO rack_summary(rack_id, "
                                 "test_group, priority, test_count, oldest_received) ") +
                  QString::fromLatin1(kOutstanding).arg(QStringLiteral("s.rack_id IS NOT NULL")));
    if (!existed || !hadGroupCounts)
        db.script(QStringLiteral("DELETE FROM group_summary; INSERT INTO group_summary(lab_code, "
                                 "test_group, open_count) ") +
                  QString::fromLatin1(kGroupCount));
    // After the rack summary: filling it fired the priority triggers, whose counts go.
    if (!existed || !hadPriorityCounts)
        db.script(QStringLiteral("DELETE FROM priority_summary; INSERT INTO priority_summary("
                                 "lab_code, test_group, priority, rack_count, test_count) ") +
                  QString::fromLatin1(kPriorityCount) +
                  QStringLiteral("; DELETE FROM lab_priority_summary; INSERT INTO "
                                 "lab_priority_summary(lab_code, priority, rack_count, "
                                 "test_count) ") +
                  QString::fromLatin1(kLabPriorityCount));
    if (!existed || !hadRackList)
        db.script(QStringLiteral("DELETE FROM rack_list; ") + fillRackList(QStringLiteral("1")));
}

void dropRackSummary(SqliteDb& db) {
    for (const char* name : kTriggerNames)
        db.script(QStringLiteral("DROP TRIGGER IF EXISTS %1%2")
                      .arg(QLatin1String(kRackSummaryTriggerPrefix), QLatin1String(name)));
    db.script(QStringLiteral("DROP TABLE IF EXISTS rack_summary"));
    db.script(QStringLiteral("DROP TABLE IF EXISTS group_summary"));
    db.script(QStringLiteral("DROP TABLE IF EXISTS priority_summary"));
    db.script(QStringLiteral("DROP TABLE IF EXISTS lab_priority_summary"));
    db.script(QStringLiteral("DROP TABLE IF EXISTS rack_list"));
}

bool hasRackList(SqliteDb& db) {
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' "
                                    "AND name = 'rack_list'"))
               .toInt() > 0;
}

bool hasPriorityCounts(SqliteDb& db) {
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' "
                                    "AND name = 'lab_priority_summary'"))
               .toInt() > 0;
}

bool hasGroupCounts(SqliteDb& db) {
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' "
                                    "AND name = 'group_summary'"))
               .toInt() > 0;
}

bool hasRackSummary(SqliteDb& db) {
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' "
                                    "AND name = 'rack_summary'"))
               .toInt() > 0;
}
