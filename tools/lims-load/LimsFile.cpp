#include "LimsFile.h"

#include "lims/SqliteDb.h"

#include <QFileInfo>
#include <QUrl>

namespace limsload {

namespace {

constexpr int kBusyMs = 20000;

// A read-only connection: the server keeps its own connections to the file.
bool openReadOnly(SqliteDb& db, const QString& path, QString* error) {
    if (!QFileInfo::exists(path)) {
        *error = QStringLiteral("the LIMS file %1 does not exist").arg(path);
        return false;
    }
    try {
        db.open(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString() +
                    QStringLiteral("?mode=ro"),
                false);
        db.setBusyTimeout(kBusyMs);
        return true;
    } catch (const LimsError& e) {
        *error = e.message;
        return false;
    }
}

} // namespace

bool addBenchEmployees(const QString& path, int count, QString* error) {
    if (!QFileInfo::exists(path)) {
        *error = QStringLiteral("the LIMS file %1 does not exist").arg(path);
        return false;
    }
    try {
        SqliteDb db;
        db.open(path, false);
        db.setBusyTimeout(kBusyMs);
        SqliteTransaction tx(db, true);
        for (int bench = 0; bench < count; ++bench) {
            // No password: they are never meant to log in at a real bench.
            db.exec(QStringLiteral("INSERT OR IGNORE INTO employees(emp_num, lab_code, first_name, "
                                   "last_name, job_desc, func_group, dismissed, is_admin) "
                                   "VALUES(?, 'QTAMIS', 'Load', ?, 'Load bench', 'PC', 'N', 0)"),
                    {kFirstEmployee + bench,
                     QStringLiteral("Bench %1").arg(bench + 1, 2, 10, QLatin1Char('0'))});
        }
        tx.commit();
        return true;
    } catch (const LimsError& e) {
        *error = e.message;
        return false;
    }
}

std::optional<LimsBaseline> readBaseline(const QString& path, QString* error) {
    SqliteDb db;
    if (!openReadOnly(db, path, error))
        return std::nullopt;
    try {
        LimsBaseline baseline;
        baseline.journalId =
            db.scalar(QStringLiteral("SELECT coalesce(MAX(journal_id), 0) FROM journal"))
                .toLongLong();
        baseline.resultId =
            db.scalar(QStringLiteral("SELECT coalesce(MAX(result_id), 0) FROM testgroup_pc"))
                .toLongLong();
        return baseline;
    } catch (const LimsError& e) {
        *error = e.message;
        return std::nullopt;
    }
}

std::optional<LimsState> readLimsState(const QString& path, const QList<LabRun>& runs,
                                       const QStringList& instruments, int benches,
                                       const LimsBaseline& baseline, QString* error) {
    SqliteDb db;
    if (!openReadOnly(db, path, error))
        return std::nullopt;
    try {
        // One snapshot for every reading.
        SqliteTransaction tx(db, false);
        db.scalar(QStringLiteral("SELECT 1 FROM journal LIMIT 1"));
        LimsState state;
        for (const LabRun& run : runs) {
            StoredCount count;
            ResultSet rows = db.query(
                QStringLiteral("SELECT emp_num FROM testgroup_pc WHERE lab_id = ? AND run_no = ? "
                               "AND result_id > ? ORDER BY result_id"),
                {run.labId, run.runNo, baseline.resultId});
            for (; !rows.atEnd(); rows.moveNext())
                count.empNums.append(rows.value(0).toInt());
            count.trackingStatus =
                db.scalar(QStringLiteral("SELECT status FROM lab_tracking WHERE lab_id = ? AND "
                                         "run_no = ? AND test_group = 'PrtCount' "
                                         "ORDER BY tracking_id DESC LIMIT 1"),
                          {run.labId, run.runNo})
                    .toString();
            state.saves.insert(run, count);
        }

        const qlonglong oldest =
            db.scalar(QStringLiteral("SELECT coalesce(MIN(journal_id), 0) FROM journal"))
                .toLongLong();
        state.journalComplete = oldest <= baseline.journalId + 1;
        ResultSet journal =
            db.query(QStringLiteral("SELECT statement, COUNT(*) FROM journal WHERE journal_id > ? "
                                    "GROUP BY statement"),
                     {baseline.journalId});
        for (; !journal.atEnd(); journal.moveNext())
            state.received.insert(journal.value(0).toString(), journal.value(1).toInt());

        for (const QString& instrument : instruments) {
            const int open =
                db.scalar(QStringLiteral("SELECT COUNT(*) FROM batches WHERE is_bath = 1 AND "
                                         "date_completed IS NULL AND instrument_id = ?"),
                          {instrument})
                    .toInt();
            state.openBathBatches.insert(instrument, open);
            ResultSet rows = db.query(
                QStringLiteral("SELECT d.sample_id, COUNT(*) FROM batch_details d JOIN batches b "
                               "ON b.batch_id = d.batch_id WHERE b.is_bath = 1 AND "
                               "b.date_completed IS NULL AND b.instrument_id = ? "
                               "GROUP BY d.sample_id"),
                {instrument});
            for (; !rows.atEnd(); rows.moveNext())
                state.bathRows[rows.value(0).toString()] += rows.value(1).toInt();
        }

        ResultSet held =
            db.query(QStringLiteral("SELECT rack_id, curr_user FROM racks WHERE curr_user >= ? AND "
                                    "curr_user < ? ORDER BY rack_id"),
                     {kFirstEmployee, kFirstEmployee + benches});
        for (; !held.atEnd(); held.moveNext())
            state.heldRacks.push_back(
                HeldRack{held.value(0).toLongLong(), held.value(1).toInt() - kFirstEmployee});

        state.outstandingTests =
            db.scalar(QStringLiteral("SELECT COUNT(*) FROM lab_tracking WHERE test_group = "
                                     "'PrtCount' AND status = 'READY' AND test_action IS NULL"))
                .toInt();
        return state;
    } catch (const LimsError& e) {
        *error = e.message;
        return std::nullopt;
    }
}

std::optional<std::pair<int, int>> countOutstanding(const QString& path, QString* error) {
    SqliteDb db;
    if (!openReadOnly(db, path, error))
        return std::nullopt;
    try {
        ResultSet rs = db.query(QStringLiteral(
            "SELECT COUNT(*), COUNT(DISTINCT s.rack_id) FROM lab_tracking t JOIN samples s ON "
            "s.lab_id = t.lab_id WHERE t.test_group = 'PrtCount' AND t.status = 'READY' AND "
            "t.test_action IS NULL"));
        return std::make_pair(rs.value(0).toInt(), rs.value(1).toInt());
    } catch (const LimsError& e) {
        *error = e.message;
        return std::nullopt;
    }
}

} // namespace limsload
