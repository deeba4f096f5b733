// What a save on the embedded LIMS does to the disk when a program opens the file for it alone,
// as `orvane-admin lims exec` does: the -wal file is kept from one program to the next, the
// commit syncs it once, and the log's pages go into the database only between statements.
#include "db/SafeFiles.h"
#include "lims/DemoSeed.h"
#include "lims/EmbeddedLims.h"
#include "results/PrtCount.h"
#include "support/RecordingVfs.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace {

struct Recorded {
    std::mutex lock;
    std::vector<FileOp> ops;
    std::vector<FileOp> take() {
        std::lock_guard<std::mutex> guard(lock);
        return std::exchange(ops, {});
    }
};

} // namespace

TEST(SaveSyncs, ASaveInANewConnectionSyncsItsLogAndNeverCheckpoints) {
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).absolutePath();
    const QString path = QDir(folder).filePath(QStringLiteral("lims.sqlite"));
    QString message;
    ASSERT_TRUE(seedDemoLims(path, false, &message)) << message.toStdString();
    const QString wal = path + QStringLiteral("-wal");
    const QString savesJournaled =
        QStringLiteral("SELECT COUNT(*) FROM journal WHERE statement LIKE '%import_PC002%'");
    const int savedBefore = EmbeddedLims(path).db().scalar(savesJournaled).toInt();

    Recorded recorded;
    setFileOpObserver([&recorded](const FileOp& op) {
        std::lock_guard<std::mutex> guard(recorded.lock);
        recorded.ops.push_back(op);
    });
    {
        RecordingVfs vfs(folder);
        const QString save =
            PrtCount::saveStatement("01100645", 101, 20, 6785, 2818, 408, 133, 18, 0, 0);
        const QString repeat = PrtCount::redoStatement("01100645", "Bench Tech");
        int checkpoints = 0;
        int totalWalSyncs = 0;
        // Enough saves for the -wal file to outgrow its bound more than once.
        for (int run = 0; run < 60; ++run) {
            SCOPED_TRACE(run);
            {
                EmbeddedLims lims(path);
                const StatementOutcome saved = lims.execute(save);
                ASSERT_TRUE(saved.errors.isEmpty());
                ASSERT_EQ(saved.rows.text(QStringLiteral("STATUS")), QStringLiteral("DONE"));
                const std::vector<FileOp> ops = recorded.take();
                int walSyncs = 0;
                for (const FileOp& op : ops) {
                    EXPECT_NE(op.kind, FileOp::Create) << op.path.toStdString();
                    EXPECT_NE(op.kind, FileOp::Remove) << op.path.toStdString();
                    EXPECT_NE(op.kind, FileOp::Truncate) << op.path.toStdString();
                    // The database file itself is written by a checkpoint only.
                    EXPECT_FALSE(op.path == path &&
                                 (op.kind == FileOp::Write || op.kind == FileOp::Sync))
                        << "checkpoint inside the save";
                    walSyncs += op.kind == FileOp::Sync && op.path == wal;
                }
                // One for the commit; a -wal file that starts again after a checkpoint has its
                // new header synced first.
                EXPECT_GE(walSyncs, 1);
                EXPECT_LE(walSyncs, 2);
                totalWalSyncs += walSyncs;
                // The repeat makes the test wait again for the next run's save.
                ASSERT_TRUE(lims.execute(repeat).errors.isEmpty());
                recorded.take();
            }
            // Closing: the -wal file stays; its pages go into the database once it has grown.
            for (const FileOp& op : recorded.take()) {
                EXPECT_NE(op.kind, FileOp::Remove) << op.path.toStdString();
                checkpoints += op.path == path && op.kind == FileOp::Sync;
            }
        }
        EXPECT_GE(checkpoints, 2);
        // The seed left the -wal file empty: one header, and one after each checkpoint.
        EXPECT_LE(totalWalSyncs, 60 + 1 + checkpoints);
    }
    setFileOpObserver(nullptr);
    EXPECT_TRUE(QFileInfo::exists(wal));
    // Whatever stays in the -wal file is the database's: a new connection reads every save.
    EmbeddedLims lims(path);
    EXPECT_EQ(lims.db().scalar(savesJournaled).toInt(), savedBefore + 60);
}
