#include "lims/ScaleSeed.h"

#include "lims/DemoSeed.h"
#include "lims/EmbeddedLims.h"

namespace {

constexpr int kRackSize = 100;
constexpr qlonglong kOutstandingLabId = 700001;
constexpr qlonglong kDoneLabId = 2000001;
constexpr qlonglong kFirstRackId = 5001;

QString scalePriority(int n) {
    if (n % 97 == 11)
        return QStringLiteral("CRITICAL");
    if (n % 53 == 5)
        return QStringLiteral("URGENT");
    if (n % 31 == 3)
        return QStringLiteral("RUSH");
    if (n % 50 == 7)
        return QStringLiteral("RETEST");
    return QStringLiteral("NORMAL");
}

} // namespace

void insertScaleData(EmbeddedLims& lims, const ScaleSize& size) {
    SqliteDb& db = lims.db();
    const qint64 seededAt = lims.now().toSecsSinceEpoch();
    // Receipts and completions as local times, converted by SQLite: a QDateTime in local time
    // made per row looks the time zone up again each time, most of the load's time.
    const auto minutesAgo = [&](qint64 minutes) {
        return QVariant(seededAt - 60 * minutes);
    };
    const QString local = QStringLiteral("datetime(?, 'unixepoch', 'localtime')");
    // Loaded through the summaries' triggers, as any other writer's rows: each test before its
    // sample, so that the sample's arrival alone recounts its rack, and in rack order, so that
    // the rack recounted holds only the samples loaded so far.
    const int outstanding = qMax(0, size.outstandingTests);
    const int components = qMax(1, outstanding);
    const QString insertRack =
        QStringLiteral("INSERT INTO racks(rack_id, rack_desc, lab_code) VALUES(?, ?, 'QTAMIS')");
    const QString insertSample =
        QStringLiteral("INSERT INTO samples(lab_id, lab_number, lab_code, component_code, "
                       "sample_type, received_datetime, do_picture, rack_id, position) "
                       "VALUES(?, ?, 'QTAMIS', ?, 'OIL', %1, 0, ?, ?)")
            .arg(local);
    const QString insertDone =
        QStringLiteral("INSERT INTO lab_tracking(lab_id, lab_code, test_group, run_no, status, "
                       "priority, date_added, date_completed, emp_num) "
                       "VALUES(?, 'QTAMIS', 'PrtCount', 1, 'DONE', 'NORMAL', %1, %1, ?)")
            .arg(local);
    const QString insertReady =
        QStringLiteral("INSERT INTO lab_tracking(lab_id, lab_code, test_group, run_no, status, "
                       "priority, date_added) VALUES(?, 'QTAMIS', 'PrtCount', ?, 'READY', ?, %1)")
            .arg(local);

    // Outstanding samples, a rack of 100 at a time, received over the past two weeks.
    for (int i = 0; i < outstanding; ++i) {
        const int rack = i / kRackSize;
        const qlonglong rackId = kFirstRackId + rack;
        if (i % kRackSize == 0)
            db.exec(
                insertRack,
                {rackId, QStringLiteral("SCALE RACK %1").arg(rack + 1, 4, 10, QLatin1Char('0'))});
        const qlonglong labId = kOutstandingLabId + i;
        const qint64 receivedAgo = 14 * 24 * 60 - qint64(i) * 14 * 24 * 60 / qMax(1, outstanding);
        const QString priority = scalePriority(i);
        const int runNo = priority == QLatin1String("RETEST") ? 2 : 1;
        if (runNo == 2)
            db.exec(insertDone,
                    {labId, minutesAgo(receivedAgo), minutesAgo(receivedAgo - 30), qlonglong(101)});
        db.exec(insertReady, {labId, runNo, priority, minutesAgo(receivedAgo)});
        db.exec(insertSample,
                {labId, QString::number(20000001 + i), QStringLiteral("SCL-%1").arg(i),
                 minutesAgo(receivedAgo), rackId, i % kRackSize + 1});
    }

    // A year of finished samples of the same components, each with its count in the history.
    const int history = qMax(0, size.historyRows);
    const qint64 year = 365LL * 24 * 60;
    const QString insertFinished =
        QStringLiteral("INSERT INTO samples(lab_id, lab_number, lab_code, component_code, "
                       "sample_type, received_datetime, do_picture, rack_id, position) "
                       "VALUES(?, ?, 'QTAMIS', ?, 'OIL', %1, 0, NULL, NULL)")
            .arg(local);
    const QString insertHistory =
        QStringLiteral("INSERT INTO pc_history(lab_code, component_code, lab_id, status, iso_2, "
                       "iso_5, iso_15, recorded) VALUES('QTAMIS', ?, ?, 'ENTERED', ?, ?, ?, %1)")
            .arg(local);
    for (int h = 0; h < history; ++h) {
        const qlonglong labId = kDoneLabId + h;
        const QString component = QStringLiteral("SCL-%1").arg(h % components);
        const qint64 ago = 15 * 24 * 60 + year - qint64(h) * year / qMax(1, history);
        db.exec(insertFinished,
                {labId, QString::number(30000001 + h), component, minutesAgo(ago + 60)});
        db.exec(insertDone, {labId, minutesAgo(ago + 60), minutesAgo(ago), qlonglong(102)});
        db.exec(insertHistory,
                {component, labId, 15 + h % 6, 13 + h % 5, 10 + h % 4, minutesAgo(ago)});
    }
}

bool seedScaleLims(const QString& path, bool force, const ScaleSize& size, QString* message) {
    if (!seedDemoLims(path, force, message))
        return false;
    EmbeddedLims lims(path);
    try {
        SqliteDb& db = lims.db();
        // The components' history index takes rows all over it: with the connection's usual
        // cache its pages are written out and read back again and again. Each row's statement
        // journal (the pages its triggers change, kept to undo the row alone) stays in memory:
        // in a file it was most of the load's writes. The load's statements are its own, with
        // no large sort to bound.
        db.script(QStringLiteral("PRAGMA cache_size = -131072; PRAGMA temp_store = MEMORY"));
        SqliteTransaction tx(db, true);
        insertScaleData(lims, size);
        tx.commit();
        db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    } catch (const LimsError& e) {
        if (message)
            *message = e.message;
        return false;
    }
    if (message)
        *message = QStringLiteral("The demo laboratory with %1 more outstanding tests and %2 "
                                  "history rows is in '%3'.")
                       .arg(size.outstandingTests)
                       .arg(size.historyRows)
                       .arg(path);
    return true;
}
