#include "lims/RackSummary.h"

#include "db/SqlText.h"
#include "lims/SqliteDb.h"

#include <QStringList>

namespace {

// Lookups by lab number (the lab code is optional in most procedures), history by sample,
// bath rows by sample, the open tests of a group counted from the index alone, and the open
// batches (the bath of an instrument) without reading every batch ever made. The rack summary
// holds one row per rack, group and priority (its key), which a test's change finds directly.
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
DROP INDEX IF EXISTS rack_summary_rack;
CREATE UNIQUE INDEX IF NOT EXISTS rack_summary_key ON rack_summary(rack_id, test_group, priority);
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
CREATE TABLE IF NOT EXISTS stale_racks(rack_id INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS stale_rack_lists(rack_id INTEGER NOT NULL);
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
    return QStringLiteral("INSERT INTO group_summary SELECT %1.lab_code,%1.test_group,%2 WHERE "
                          "upper(%1.status)='READY' AND %1.test_action IS NULL AND %1.lab_code "
                          "IS NOT NULL ON CONFLICT DO UPDATE SET open_count=open_count+%2;")
        .arg(QLatin1String(row))
        .arg(delta);
}

// The outstanding tests of the samples in racks (a rack filter is added), grouped as the
// summary keeps them. The conditions are those of the rack list. Read from the rack: its
// samples by samples_rack, then each sample's tests by lab_tracking_sample (a rack holds at most
// a hundred samples). Left to itself the planner starts from the open tests of the whole
// laboratory instead, tens of thousands of rows for each change of one test.
const char* const kOutstanding =
    "SELECT s.rack_id,t.test_group,upper(t.priority),COUNT(*),MIN(s.received_datetime) "
    "FROM samples s CROSS JOIN lab_tracking t ON t.lab_id=s.lab_id "
    "WHERE %1 AND t.status='READY' AND t.test_action IS NULL "
    "AND t.run_no=(SELECT MAX(x.run_no) FROM lab_tracking x WHERE x.lab_id=t.lab_id AND "
    "x.test_group=t.test_group)%2 "
    "GROUP BY s.rack_id,t.test_group,upper(t.priority)";

// The rack list's rows of racks (a condition on r and x is added): per rack and group, and per
// rack over all groups (test group null), its highest priority, its tests and its oldest
// receipt, computed from the rack summary as the rack list computed them before (the summary
// keeps priorities in capitals).
const char* const kRackList =
    "SELECT x.rack_id,r.lab_code,r.rack_desc,%2,substr(MIN((CASE x.priority WHEN "
    "'CRITICAL' THEN 1 WHEN 'URGENT' THEN 2 WHEN 'RUSH' THEN 3 WHEN 'RETEST' THEN 4 ELSE 5 END)"
    "||x.priority),2),SUM(x.test_count),MIN(x.oldest_received) "
    "FROM racks r CROSS JOIN rack_summary x ON x.rack_id=r.rack_id WHERE %1 GROUP BY %3";

QString fillRackList(const QString& condition) {
    return QStringLiteral("INSERT INTO rack_list ") +
           QString::fromLatin1(kRackList).arg(condition, QStringLiteral("x.test_group"),
                                              QStringLiteral("x.rack_id,x.test_group")) +
           QStringLiteral(" UNION ALL ") +
           QString::fromLatin1(kRackList).arg(condition, QStringLiteral("NULL"),
                                              QStringLiteral("x.rack_id")) +
           QStringLiteral(";");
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
// over all groups: for one group the row is the rack's only one (the summary's key), over all
// groups the rack's other rows of that priority may hold it already. A joining row is already
// in the table, a leaving one is gone.
QString priorityCountChange(const char* row, int sign) {
    const QString r = QLatin1String(row);
    const QString one = QString::number(sign);
    const QString others = sign > 0 ? QStringLiteral(" AND y.rowid<>%1.rowid").arg(r) : QString();
    const QString tests =
        (sign > 0 ? QString() : QStringLiteral("-")) + r + QStringLiteral(".test_count");
    const QString upsert =
        QStringLiteral(
            " FROM racks WHERE rack_id=%1.rack_id ON CONFLICT DO UPDATE SET rack_count=rack_count+"
            "excluded.rack_count,test_count=test_count+excluded.test_count;")
            .arg(r);
    return QStringLiteral("INSERT INTO priority_summary SELECT lab_code,%1.test_group,"
                          "%1.priority,%2,%3")
               .arg(r, one, tests) +
           upsert +
           QStringLiteral("INSERT INTO lab_priority_summary SELECT lab_code,%1.priority,(NOT "
                          "EXISTS(SELECT 1 FROM rack_summary y WHERE y.rack_id=%1.rack_id AND "
                          "y.priority=%1.priority%2))*%3,%4")
               .arg(r, others, one, tests) +
           upsert;
}

// All rows of a rack (an expression of the trigger's row) join (sign 1) or leave (-1) the
// priority counts of laboratory lab: a rack made, removed, renumbered or given to another
// laboratory.
QString rackPriorityChange(const char* row, int sign) {
    const QString r = QLatin1String(row);
    const QString tests =
        sign > 0 ? QStringLiteral("SUM(test_count)") : QStringLiteral("-SUM(test_count)");
    const QString upsert = QStringLiteral(
        " ON CONFLICT DO UPDATE SET rack_count=rack_count+excluded.rack_count,test_count="
        "test_count+excluded.test_count;");
    return QStringLiteral("INSERT INTO priority_summary SELECT %1.lab_code,test_group,priority,"
                          "%2,%3 FROM rack_summary WHERE rack_id=%1.rack_id GROUP BY test_group,"
                          "priority")
               .arg(r, QString::number(sign), tests) +
           upsert +
           QStringLiteral("INSERT INTO lab_priority_summary SELECT %1.lab_code,priority,%2,%3 "
                          "FROM rack_summary WHERE rack_id=%1.rack_id GROUP BY priority")
               .arg(r, QString::number(sign), tests) +
           upsert;
}

// A test of the row (NEW or OLD) that the rack summary counts when it is its sample's latest
// run of its group: ready, no test action.
QString open(const char* row) {
    return QStringLiteral("(upper(%1.status)='READY' AND %1.test_action IS NULL)")
        .arg(QLatin1String(row));
}

// The rack of the test's sample.
QString rackOf(const char* row) {
    return QStringLiteral("(SELECT rack_id FROM samples WHERE lab_id=%1.lab_id)")
        .arg(QLatin1String(row));
}

// A test changed in place (same sample, group and run; its status, test action or priority
// changed) leaves its old row of the rack summary and joins its new one: one row each, no
// recount of the rack. The oldest receipt of the row it leaves is sought again among the
// rack's tests of that row only when the test was the oldest: the rack's samples, then each
// one's tests of the group (the status kept out of the index choice, or the planner reads every
// ready test of the group in the laboratory for each sample).
QString testChange() {
    return QStringLiteral(
               "UPDATE rack_summary SET test_count=test_count-1,oldest_received=CASE WHEN (SELECT "
               "received_datetime FROM samples WHERE lab_id=OLD.lab_id)>oldest_received THEN "
               "oldest_received ELSE(SELECT MIN(s.received_datetime) FROM samples s CROSS JOIN "
               "lab_tracking t ON t.lab_id=s.lab_id WHERE s.rack_id=rack_summary.rack_id AND "
               "t.test_group=OLD.test_group AND upper(t.priority)=rack_summary.priority AND "
               "+t.status='READY' AND t.test_action IS NULL AND t.run_no=(SELECT MAX(x.run_no) "
               "FROM lab_tracking x WHERE x.lab_id=t.lab_id AND x.test_group=t.test_group))END "
               "WHERE %1 AND rack_id=%2 AND test_group=OLD.test_group AND "
               "priority=upper(OLD.priority);"
               "DELETE FROM rack_summary WHERE rack_id=%2 AND test_count<1;"
               "UPDATE rack_summary SET test_count=test_count+1,oldest_received=coalesce(min("
               "oldest_received,%4),oldest_received,%4) WHERE %3 AND rack_id=%2 AND "
               "test_group=NEW.test_group AND priority=upper(NEW.priority);"
               "INSERT INTO rack_summary SELECT rack_id,NEW.test_group,upper(NEW.priority),1,"
               "received_datetime FROM samples WHERE %3 AND lab_id=NEW.lab_id AND NOT "
               "EXISTS(SELECT "
               "1 FROM rack_summary WHERE rack_id=samples.rack_id AND test_group=NEW.test_group "
               "AND priority=upper(NEW.priority));")
        .arg(open("OLD"), rackOf("OLD"), open("NEW"),
             QStringLiteral("(SELECT received_datetime FROM samples WHERE lab_id=NEW.lab_id)"));
}

struct Trigger {
    const char* name;
    const char* event;
    QString when;
    QString body;
};

// The current triggers' names, and those of earlier versions, which opening such a file drops.
const char* const kTriggerNames[] = {
    "tracking_insert", "tracking_delete", "tracking_update", "tracking_moved", "tracking_change",
    "sample_insert",   "sample_delete",   "sample_update",   "recount",        "summary_insert",
    "summary_delete",  "summary_update",  "relist",          "rack_insert",    "rack_delete",
    "rack_update",     "sample_moved",    "group_insert",    "group_delete",   "group_update",
    "priority_insert", "priority_delete", "priority_update"};

void dropTriggers(SqliteDb& db) {
    for (const char* name : kTriggerNames)
        db.script(QStringLiteral("DROP TRIGGER IF EXISTS %1%2")
                      .arg(QLatin1String(kRackSummaryTriggerPrefix), QLatin1String(name)));
}

bool hasObject(SqliteDb& db, const char* type, const char* name) {
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = ?1 AND "
                                    "name = ?2"),
                     {QString::fromLatin1(type), QString::fromLatin1(name)})
               .toInt() > 0;
}

} // namespace

void createRackSummary(SqliteDb& db) {
    const bool existed = hasRackSummary(db);
    // Files of an earlier version lack some of the kept rows; before the summary had its key,
    // its rows were recounted a rack at a time and are made afresh with the rest.
    const bool hadGroupCounts = hasGroupCounts(db);
    const bool hadPriorityCounts = hasPriorityCounts(db);
    const bool hadRackList = hasRackList(db);
    const bool hadKey = hasObject(db, "index", "rack_summary_key");
    // Triggers of an older version are replaced by the current ones, made after the rows below.
    dropTriggers(db);
    if (existed && !hadKey)
        db.script(QStringLiteral("DELETE FROM rack_summary"));
    db.script(QString::fromLatin1(kIndexes));
    const bool recount = !existed || !hadKey;
    if (recount)
        db.script(QStringLiteral("INSERT INTO rack_summary ") +
                  QString::fromLatin1(kOutstanding)
                      .arg(QStringLiteral("s.rack_id IS NOT NULL"), QString()));
    if (!existed || !hadGroupCounts)
        db.script(QStringLiteral("DELETE FROM group_summary; INSERT INTO group_summary(lab_code, "
                                 "test_group, open_count) ") +
                  QString::fromLatin1(kGroupCount));
    if (recount || !hadPriorityCounts)
        db.script(QStringLiteral("DELETE FROM priority_summary; INSERT INTO priority_summary("
                                 "lab_code, test_group, priority, rack_count, test_count) ") +
                  QString::fromLatin1(kPriorityCount) +
                  QStringLiteral("; DELETE FROM lab_priority_summary; INSERT INTO "
                                 "lab_priority_summary(lab_code, priority, rack_count, "
                                 "test_count) ") +
                  QString::fromLatin1(kLabPriorityCount));
    if (recount || !hadRackList)
        db.script(QStringLiteral("DELETE FROM rack_list; ") + fillRackList(QStringLiteral("1")));

    // A change marks the racks whose summary rows it may change (stale_racks): the rack is
    // recounted from its samples, at most a hundred. The summary's rows, in turn, keep the
    // priority counts by difference and mark their rack's list rows (stale_rack_lists), made
    // again from the rack's few summary rows. The marks are gone when the statement ends; each
    // recount's text is in the schema once, so a new connection reads and prepares less.
    const QString markTest =
        QStringLiteral("INSERT INTO stale_racks SELECT rack_id FROM samples WHERE lab_id=%1."
                       "lab_id AND rack_id IS NOT NULL;");
    const QString markSample =
        QStringLiteral("INSERT INTO stale_racks SELECT %1.rack_id WHERE %1.rack_id IS NOT NULL;");
    const QString markList = QStringLiteral("INSERT INTO stale_rack_lists VALUES(%1.rack_id);");
    const Trigger triggers[] = {
        {"tracking_insert", "INSERT ON lab_tracking", QString(),
         groupCountChange("NEW", 1) + markTest.arg(QLatin1String("NEW"))},
        {"tracking_delete", "DELETE ON lab_tracking", QString(),
         groupCountChange("OLD", -1) + markTest.arg(QLatin1String("OLD"))},
        {"tracking_update", "UPDATE OF lab_code,test_group,status,test_action ON lab_tracking",
         QString(), groupCountChange("OLD", -1) + groupCountChange("NEW", 1)},
        // Another sample, group or run: the tests' latest runs change, both racks are recounted.
        {"tracking_moved", "UPDATE OF lab_id,test_group,run_no ON lab_tracking",
         QStringLiteral("OLD.lab_id IS NOT NEW.lab_id OR OLD.test_group IS NOT NEW.test_group "
                        "COLLATE BINARY OR OLD.run_no IS NOT NEW.run_no"),
         QStringLiteral("INSERT INTO stale_racks SELECT DISTINCT rack_id FROM samples WHERE "
                        "lab_id IN(OLD.lab_id,NEW.lab_id) AND rack_id IS NOT NULL;")},
        // A count saved, a test action, a priority: the test alone moves, when it is counted.
        {"tracking_change", "UPDATE OF status,priority,test_action ON lab_tracking",
         QStringLiteral("OLD.lab_id IS NEW.lab_id AND OLD.test_group IS NEW.test_group COLLATE "
                        "BINARY AND OLD.run_no IS NEW.run_no AND (%1 IS NOT %2 OR %1 AND "
                        "upper(OLD.priority) IS NOT upper(NEW.priority)) AND NEW.run_no=(SELECT "
                        "MAX(run_no) FROM lab_tracking WHERE lab_id=NEW.lab_id AND "
                        "test_group=NEW.test_group) AND %3 IS NOT NULL")
             .arg(open("OLD"), open("NEW"), rackOf("NEW")),
         testChange()},
        {"sample_insert", "INSERT ON samples", QString(), markSample.arg(QLatin1String("NEW"))},
        {"sample_delete", "DELETE ON samples", QString(), markSample.arg(QLatin1String("OLD"))},
        {"sample_update", "UPDATE OF lab_id,rack_id,received_datetime ON samples", QString(),
         QStringLiteral("INSERT INTO stale_racks SELECT OLD.rack_id WHERE OLD.rack_id IS NOT "
                        "NULL UNION SELECT NEW.rack_id WHERE NEW.rack_id IS NOT NULL;")},
        {"recount", "INSERT ON stale_racks", QString(),
         QStringLiteral("DELETE FROM rack_summary WHERE rack_id=NEW.rack_id;INSERT INTO "
                        "rack_summary ") +
             QString::fromLatin1(kOutstanding)
                 .arg(QStringLiteral("s.rack_id=NEW.rack_id"), QString()) +
             QStringLiteral(";DELETE FROM stale_racks;")},
        {"summary_insert", "INSERT ON rack_summary", QString(),
         priorityCountChange("NEW", 1) + markList.arg(QLatin1String("NEW"))},
        {"summary_delete", "DELETE ON rack_summary", QString(),
         priorityCountChange("OLD", -1) + markList.arg(QLatin1String("OLD"))},
        // The summary's rows change their counts only; a row of another key is another row.
        // The rack's list rows keep their highest priority (the rack's keys stay).
        {"summary_update", "UPDATE OF test_count,oldest_received ON rack_summary", QString(),
         QStringLiteral("UPDATE priority_summary SET test_count=test_count+NEW.test_count-"
                        "OLD.test_count WHERE lab_code=(SELECT lab_code FROM racks WHERE "
                        "rack_id=NEW.rack_id) AND test_group=NEW.test_group AND "
                        "priority=NEW.priority;UPDATE lab_priority_summary SET test_count="
                        "test_count+NEW.test_count-OLD.test_count WHERE lab_code=(SELECT "
                        "lab_code FROM racks WHERE rack_id=NEW.rack_id) AND "
                        "priority=NEW.priority;UPDATE rack_list SET test_count=test_count+"
                        "NEW.test_count-OLD.test_count,oldest_received=(SELECT "
                        "MIN(x.oldest_received) FROM rack_summary x WHERE x.rack_id=NEW.rack_id "
                        "AND (rack_list.test_group IS NULL OR x.test_group=rack_list.test_group)) "
                        "WHERE rack_id=NEW.rack_id AND (test_group IS NULL OR "
                        "test_group=NEW.test_group);")},
        {"relist", "INSERT ON stale_rack_lists", QString(),
         QStringLiteral("DELETE FROM rack_list WHERE rack_id=NEW.rack_id;") +
             fillRackList(QStringLiteral("r.rack_id=NEW.rack_id")) +
             QStringLiteral("DELETE FROM stale_rack_lists;")},
        {"rack_insert", "INSERT ON racks", QString(),
         rackPriorityChange("NEW", 1) + markList.arg(QLatin1String("NEW"))},
        {"rack_delete", "DELETE ON racks", QString(),
         rackPriorityChange("OLD", -1) + markList.arg(QLatin1String("OLD"))},
        {"rack_update", "UPDATE OF rack_id,lab_code,rack_desc ON racks",
         QStringLiteral("OLD.rack_id IS NOT NEW.rack_id OR OLD.lab_code IS NOT NEW.lab_code OR "
                        "OLD.rack_desc IS NOT NEW.rack_desc"),
         rackPriorityChange("OLD", -1) + rackPriorityChange("NEW", 1) +
             markList.arg(QLatin1String("OLD")) + markList.arg(QLatin1String("NEW"))},
    };
    for (const Trigger& t : triggers)
        db.script(QStringLiteral("CREATE TRIGGER %1%2 AFTER %3%4 BEGIN %5 END")
                      .arg(QLatin1String(kRackSummaryTriggerPrefix), QLatin1String(t.name),
                           QLatin1String(t.event),
                           t.when.isEmpty() ? QString() : QStringLiteral(" WHEN ") + t.when,
                           t.body));
}

void dropRackSummary(SqliteDb& db) {
    dropTriggers(db);
    db.script(QStringLiteral("DROP TABLE IF EXISTS rack_summary"));
    db.script(QStringLiteral("DROP TABLE IF EXISTS group_summary"));
    db.script(QStringLiteral("DROP TABLE IF EXISTS priority_summary"));
    db.script(QStringLiteral("DROP TABLE IF EXISTS lab_priority_summary"));
    db.script(QStringLiteral("DROP TABLE IF EXISTS rack_list"));
    db.script(QStringLiteral("DROP TABLE IF EXISTS stale_racks"));
    db.script(QStringLiteral("DROP TABLE IF EXISTS stale_rack_lists"));
}

namespace {

bool hasTable(SqliteDb& db, const char* name) {
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' "
                                    "AND name = ") +
                     SqlQuoted(QString::fromLatin1(name)))
               .toInt() > 0;
}

} // namespace

bool hasRackList(SqliteDb& db) {
    return hasTable(db, "rack_list");
}

bool hasPriorityCounts(SqliteDb& db) {
    return hasTable(db, "lab_priority_summary");
}

bool hasGroupCounts(SqliteDb& db) {
    return hasTable(db, "group_summary");
}

bool hasRackSummary(SqliteDb& db) {
    return hasTable(db, "rack_summary");
}
