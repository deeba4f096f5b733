#pragma once

#include "lims/DemoSeed.h"
#include "lims/EmbeddedLims.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// A fresh demo laboratory in a temporary folder, stamped by a fixed clock.
struct LimsTestLab {
    LimsTestLab() {
        path = dir.filePath(QStringLiteral("lims.sqlite"));
        // Seeded explicitly, as "orvane-admin lims seed" does, but stamped by the fixed clock.
        EmbeddedLims::Options options;
        options.createWhenMissing = true;
        lims = std::make_unique<EmbeddedLims>(path, options);
        lims->setClock([this] { return now; });
        SqliteTransaction tx(lims->db(), true);
        insertDemoData(*lims);
        tx.commit();
    }

    StatementOutcome run(const QString& sql) { return lims->execute(sql); }
    // The rows of a statement that must succeed.
    ResultSet rows(const QString& sql) {
        StatementOutcome outcome = lims->execute(sql);
        for (const DbError& e : outcome.errors)
            EXPECT_EQ(e.number, 0)
                << e.description.toStdString() << "\n  for: " << sql.toStdString();
        return outcome.rows;
    }
    QVariant scalar(const QString& sqliteSql, const QVariantList& params = {}) {
        return lims->db().scalar(sqliteSql, params);
    }

    QTemporaryDir dir;
    QString path;
    QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(9, 30));
    std::unique_ptr<EmbeddedLims> lims;
};

// Demo samples the tests rely on (lab number, lab id).
namespace demo {
// PC RACK 03 holds positions 1, 2 and 5.
inline const QString kRack03 = QStringLiteral("PC RACK 03");
inline const QString kReadyDirty = QStringLiteral("01100645"); // position 1, READY, dirty history
inline const QString kDone = QStringLiteral("01100646");       // position 2, DONE
inline const QString kReadyNotEntered = QStringLiteral("01100647"); // position 5, NOT_ENTERED
inline const QString kReadyClean = QStringLiteral("01100601");      // PC RACK 01, history 15/13/10
inline const QString kReadyNoHistory = QStringLiteral("01100630");
inline constexpr qlonglong kScreenLabId = 500161;
inline constexpr qlonglong kKfLabId = 500174;
inline const QString kKfLabNumber = QStringLiteral("01100774");
} // namespace demo
