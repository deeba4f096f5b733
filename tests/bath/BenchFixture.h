#pragma once

// The bench over a small simulated LIMS: samples with their histories, the bath's positions,
// the save and its read-back, with cuts of the link at chosen moments.
#include "bath/TestBench.h"
#include "employee/Employee.h"
#include "iso/IsoCoding.h"
#include "racks/Rack.h"
#include "results/Batch.h"
#include "results/PrtCount.h"
#include "support/FailingFileWriter.h"
#include "support/ScriptedActions.h"
#include "support/TestContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// Counts per millilitre (volume 1) that code to the given 2/5/15 um codes.
const QList<qint64> kCheckPass{2000, 200, 60, 20, 5, 1};  // 18/15/13
const QList<qint64> kCheckFail{2000, 200, 100, 20, 5, 1}; // 18/15/14
const QList<qint64> kSample{1000, 100, 15, 8, 2, 0};      // 17/14/11

inline bool startsWith(const QString& sql, const char* prefix) {
    return sql.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// A LIMS that answers the bench's statements plausibly; tests change the answers they need.
// It keeps whether it holds the count of the sample being counted: a save stores it once, a
// second save is refused as the LIMS refuses it, and a link can be cut around a save.
struct BenchLims {
    enum class Cut { None, BeforeRequest, BeforeAnswer };

    QString historyIso = QStringLiteral("17/15/12");
    bool historyRow = true;
    QString saveStatus = QStringLiteral("DONE");
    QString redoStatus = QStringLiteral("READY");
    int outstanding = 12;
    // The next save's link is cut: before its request (it does not run) or before its answer
    // (it runs, the bench sees nothing).
    Cut cutNextSave = Cut::None;
    // Every statement fails as if the LIMS were out of reach.
    bool down = false;
    // The bath's ADD is refused with this message, or its link is broken.
    QString addRefusal;
    bool addBroken = false;
    bool holdsCount = false;
    // The codes of the count it holds (those of the last save it stored).
    QString storedIso = QStringLiteral("17/14/11");
    // The sample's current particle-count test: its run, and a status of its own ("HOLD") in
    // place of READY or DONE. ownHistory: the newest history is the sample's own (an earlier
    // run's count) even before this count is held.
    int currentRun = 1;
    QString currentStatus;
    bool ownHistory = false;
    int countsStored = 0;
    // Runs as a save reaches the LIMS.
    std::function<void()> onSave;

    static StatementOutcome broken(StatementRun run) {
        StatementOutcome outcome;
        outcome.errors.append(
            DbError{-2147467259, QStringLiteral("The connection to the LIMS broke.")});
        outcome.run = run;
        return outcome;
    }

    // The codes the LIMS gives the counts a save sends, as the bench codes them.
    static QString savedCodes(const QString& sql) {
        const auto value = [&](const char* name) {
            const QRegularExpression pattern(QStringLiteral("@%1 = '([^']*)'").arg(name));
            return pattern.match(sql).captured(1);
        };
        const QString volume = value("sampleVolume");
        return Get_ISO_Code(value("pc2m"), volume) + "/" + Get_ISO_Code(value("pc5m"), volume) +
               "/" + Get_ISO_Code(value("pc15m"), volume);
    }

    StatementOutcome answer(const QString& sql) {
        if (down)
            return broken(StatementRun::NotSent);
        if (startsWith(sql, "exec Lab.dbo.import_PC002")) {
            if (onSave)
                onSave();
            const Cut cut = std::exchange(cutNextSave, Cut::None);
            if (cut == Cut::BeforeRequest)
                return broken(StatementRun::Unknown);
            if (holdsCount)
                return rowsOutcome(
                    {"STATUS", "LAB_ID", "LAB_CODE", "RUN_NO", "MESSAGE"},
                    {{"NOT_READY", 555, "QTAMIS", 1, "Sample has no outstanding PrtCount test."}});
            const bool stored = saveStatus == "DONE" || saveStatus == "PENDING";
            holdsCount = holdsCount || stored;
            countsStored += stored ? 1 : 0;
            if (stored)
                storedIso = savedCodes(sql);
            if (cut == Cut::BeforeAnswer)
                return broken(StatementRun::Unknown);
            return rowsOutcome({"STATUS", "LAB_ID", "LAB_CODE", "RUN_NO"},
                               {{saveStatus, 555, "QTAMIS", 1}});
        }
        if (startsWith(sql, "exec labrack.dbo.Get_RackSample"))
            return rowsOutcome({"RACK_DESC", "LAB_ID", "LAB_NUMBER", "STATUS", "RUN_NO"},
                               {{"R1", 555, "01100663",
                                 !currentStatus.isEmpty() ? currentStatus
                                 : holdsCount             ? "DONE"
                                                          : "READY",
                                 currentRun}});
        if (startsWith(sql, "exec labrack.dbo.get_pc_history")) {
            if (!historyRow)
                return rowsOutcome({"STATUS", "ISO", "ISO_2", "ISO_5", "ISO_15"}, {});
            // The sample's own count once it is stored, else an earlier sample's.
            const QString iso = holdsCount ? storedIso : historyIso;
            const QStringList parts = iso.split('/');
            return rowsOutcome({"STATUS", "ISO", "ISO_2", "ISO_5", "ISO_15", "LAB_ID"},
                               {{"DONE", iso, parts.value(0), parts.value(1), parts.value(2),
                                 holdsCount || ownHistory ? 555 : 444}});
        }
        if (startsWith(sql, "exec labrack.dbo.set_PC_Bath")) {
            if (sql.contains("@action = 'ADD'") && addBroken)
                return broken(StatementRun::NotSent);
            if (sql.contains("@action = 'ADD'") && !addRefusal.isEmpty())
                return rowsOutcome({"ERROR", "MESSAGE"}, {{1, addRefusal}});
            return rowsOutcome({"ERROR", "MESSAGE"}, {{0, ""}});
        }
        if (startsWith(sql, "exec labrack.dbo.Get_PC_Bath_OldestRack"))
            return rowsOutcome({"RACK_DESC"}, {{"R-OLD"}});
        if (startsWith(sql, "exec labrack.dbo.get_batch_samples"))
            return rowsOutcome({"DETAIL_ID", "BATCH_ID", "POSITION", "SAMPLE_ID", "RUN_NO",
                                "SAMPLE_TYPE", "STATUS", "WEIGHT", "EXTRA", "PRIORITY", "ERROR"},
                               {});
        if (startsWith(sql, "exec Lab.dbo.labtrack_inserttest")) {
            // A repeat is a new test, waiting for its count.
            holdsCount = holdsCount && redoStatus != "READY";
            return rowsOutcome({"STATUS"}, {{redoStatus}});
        }
        if (startsWith(sql, "select * from labrack.dbo.TBL_TestGroup_Count"))
            return rowsOutcome({"COUNT"}, {{outstanding}});
        return StatementOutcome{};
    }
};

struct BenchFixture : ::testing::Test {
    BenchFixture() {
        t.lims->fallback = [this](const QString& sql) {
            return lims.answer(sql);
        };
        t.models.employee().Emp_Num = 57;
        t.models.employee().Full_name = "Ana Silva";
        t.models.station().Instrument_Id = "PC002";
        t.ctx.setSettingsFolder(dir.path() + "/");
        writeSettings({});
        bench.setActionRunner(actions);
        bench.logFolder = dir.path();
        bench.showHistogram = [this](const QString& code, const std::array<double, 7>&) {
            histograms.append(code);
        };
    }
    void writeSettings(const QMap<QString, QString>& values) {
        QFile file(dir.filePath("settings.txt"));
        file.open(QIODevice::WriteOnly);
        QMap<QString, QString> all{{"SAMPLE_SHAKE_TIME", "60"},
                                   {"SAMPLE_BATH_TIME", "300"},
                                   {"MAX_RACKS_IN_BATH", "1"},
                                   {"SAMPLES_BETWEEN_CHECKS", "15"}};
        for (auto it = values.begin(); it != values.end(); ++it)
            all[it.key()] = it.value();
        for (auto it = all.begin(); it != all.end(); ++it)
            file.write((it.key() + ";" + it.value() + ";d\n").toUtf8());
    }
    void load() {
        t.models.rack().Load_Software_settings();
        t.models.rack().Rack_Desc = "R1";
        t.models.rack().Rack_id = "101";
        bench.Load();
    }
    // Puts a sample into the bath as the rack window does.
    bool addSample(int index, const QString& lab) {
        return bench.Process_Sample(index, lab, "READY");
    }
    QStringList statementsLike(const char* prefix) const {
        QStringList found;
        for (const QString& sql : t.lims->statements)
            if (startsWith(sql, prefix))
                found.append(sql);
        return found;
    }

    TestContext t;
    QTemporaryDir dir;
    BenchLims lims;
    std::shared_ptr<ScriptedActions> actions = std::make_shared<ScriptedActions>();
    TestBench& bench = t.models.bench();
    QStringList histograms;
};
