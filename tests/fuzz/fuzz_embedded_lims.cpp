// Statements executed against an in-memory embedded LIMS seeded with the demo laboratory.
//
// Input: up to four statements separated by NUL bytes, run in turn on a store restored to the
// demo laboratory before every input, with a statement time-out of one second.

#include "FuzzSupport.h"

#include "db/LogText.h"
#include "lims/DemoSeed.h"
#include "lims/EmbeddedLims.h"
#include "lims/LimsProcedures.h"
#include "lims/TsqlParser.h"

#include <QDateTime>
#include <cstdint>
#include <sqlite3.h>

namespace {

EmbeddedLims* newStore(const char* name) {
    EmbeddedLims::Options options;
    options.createWhenMissing = true; // the tables, laid out as the seed lays them out
    // One store takes every input: a bound on refused statements would end the run.
    options.maxRefusedStatements = 0;
    auto* lims = new EmbeddedLims(
        QStringLiteral("file:%1?mode=memory&cache=private").arg(QLatin1String(name)), options);
    lims->setClock([] { return QDateTime(QDate(2026, 3, 2), QTime(9, 30)); });
    return lims;
}

// The demo laboratory, seeded once; every input starts from a copy of it.
EmbeddedLims* demo() {
    static EmbeddedLims* lims = [] {
        EmbeddedLims* store = newStore("orvane-fuzz-demo");
        SqliteDb& db = store->db();
        if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM employees")).toInt() == 0) {
            SqliteTransaction tx(db, true);
            insertDemoData(*store);
            tx.commit();
        }
        return store;
    }();
    return lims;
}

EmbeddedLims* work() {
    static EmbeddedLims* lims = newStore("orvane-fuzz-work");
    return lims;
}

void restore() {
    sqlite3* to = work()->db().handle();
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", demo()->db().handle(), "main");
    if (!backup || sqlite3_backup_step(backup, -1) != SQLITE_DONE)
        __builtin_trap();
    sqlite3_backup_finish(backup);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::initialize(argc, argv);
    demo();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    restore();
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<QByteArray> statements = input.split('\0');
    for (qsizetype i = 0; i < statements.size() && i < 4; ++i) {
        const StatementOutcome outcome = work()->execute(QString::fromUtf8(statements.at(i)), 1);
        // No row leaves the store past its bound.
        if (outcome.rows.rowCount() > EmbeddedLims::Options().maxAnswerRows)
            __builtin_trap();
        // A failure of the store closes the connection, and an in-memory store goes with it,
        // journal included: there is nothing left to compare (a file keeps it).
        if (!work()->isOpen())
            return 0;
    }
    // The journal shows each statement as it was sent, only its secrets masked and its control
    // characters escaped, and no secret argument of a call survives in it.
    const qsizetype sent = qMin(statements.size(), qsizetype(4));
    const StatementOutcome journal = work()->journal(int(sent));
    if (journal.rows.rowCount() != sent)
        __builtin_trap();
    ResultSet rows = journal.rows;
    for (qsizetype i = 0; i < sent; ++i, rows.moveNext()) {
        const QString sql = QString::fromUtf8(statements.at(i));
        const tsql::MaskedText masked = tsql::maskStatement(sql, limsprocs::secretArguments());
        const QString entry = rows.text(QStringLiteral("STATEMENT"));
        if (entry != escapedLogText(masked.text))
            __builtin_trap();
        const QString error = rows.text(QStringLiteral("ERROR"));
        for (const QString& value : masked.hidden) {
            if (value.size() >= 6 && !value.contains(QLatin1String("****")) &&
                sql.count(value) == 1 && (entry.contains(value) || error.contains(value)))
                __builtin_trap();
        }
    }
    return 0;
}
