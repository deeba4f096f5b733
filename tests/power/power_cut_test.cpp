// A power cut at any moment of a count's cycle loses no count and stores none twice.
//
// The cycle runs once for real while every file operation is recorded in order: the count's
// pending file (written beside, synced, renamed, the folder synced), its count log line
// (appended, synced), the save on the embedded LIMS (SQLite's writes and syncs of the database
// and its log, through a recording VFS), the pending file removed. Then, for every point in
// that trace, the files are rebuilt as a cut there could leave them: what was synced is there;
// what was written since may be gone, there, or there in part; names made or removed since the
// folder was last synced may or may not be. On each such state the bench's start-up recovery
// runs (the LIMS opened, the pending counts read back against it and a NOT SAVED one sent again,
// the count log written on) and the promises are checked.
#include "bath/CountLogs.h"
#include "bath/LogWriter.h"
#include "bath/PendingCounts.h"
#include "db/FileWriter.h"
#include "db/SafeFiles.h"
#include "lims/DemoSeed.h"
#include "lims/EmbeddedLims.h"
#include "results/PrtCount.h"
#include "support/RecordingVfs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <mutex>
#include <set>

namespace {

const QString kLab = QStringLiteral("01100645"); // READY in the demo laboratory
const int kLabId = 500045;
const QString kEarlierLine = QStringLiteral("!LPR1,00:00:30.00,EARLIER,COUNT,01100601");
const QString kRecord = QStringLiteral("!LPR1,00:00:28.76,BP,RP,4446,908,51,13,01100645");
const QString kNextRecord = QStringLiteral("!LPR1,00:00:29.10,BP,RP,1200,300,20,4,01100601");

// The file operations of the cycle, in order, and where its promises start.
struct Trace {
    std::mutex mutex;
    QList<FileOp> ops;
    void add(const FileOp& op) {
        std::lock_guard<std::mutex> lock(mutex);
        ops.append(op);
    }
    int size() {
        std::lock_guard<std::mutex> lock(mutex);
        return int(ops.size());
    }
};

// A count log device that tells the trace what is appended.
class RecordingDevice : public QIODevice {
public:
    RecordingDevice(std::unique_ptr<QIODevice> inner, QString path)
        : m_inner(std::move(inner)), m_path(std::move(path)) {
        QIODevice::open(QIODevice::WriteOnly | QIODevice::Append);
    }
    qint64 size() const override { return m_inner->size(); }
    bool isSequential() const override { return true; }
    void close() override {
        m_inner->close();
        QIODevice::close();
    }
    QIODevice& inner() { return *m_inner; }
    const QString& path() const { return m_path; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override {
        const qint64 at = m_inner->size();
        const qint64 n = m_inner->write(data, length);
        if (n > 0)
            noteFileOp({FileOp::Write, m_path, {}, at, QByteArray(data, int(n))});
        return n;
    }

private:
    std::unique_ptr<QIODevice> m_inner;
    QString m_path;
};

// The bench's files on disk, told to the trace.
class RecordingFiles : public FileWriter {
public:
    std::unique_ptr<QIODevice> openAppend(const QString& path, bool* existed) override {
        std::unique_ptr<QIODevice> inner = m_disk.openAppend(path, existed);
        if (!inner)
            return nullptr;
        return std::make_unique<RecordingDevice>(std::move(inner), path);
    }
    bool sync(QIODevice& device) override {
        auto& recording = static_cast<RecordingDevice&>(device);
        const bool synced = m_disk.sync(recording.inner());
        if (synced)
            noteFileOp({FileOp::Sync, recording.path(), {}, 0, {}});
        return synced;
    }
    bool resize(const QString& path, qint64 size) override {
        const bool cut = m_disk.resize(path, size);
        if (cut)
            noteFileOp({FileOp::Truncate, path, {}, size, {}});
        return cut;
    }

private:
    DiskFileWriter m_disk;
};

// A file as a power cut may leave it: what was synced, and what was done to it since.
struct Inode {
    QByteArray synced;
    QList<FileOp> since;
};

enum class Data { Synced, All, LastWriteInPart };

QByteArray contentOf(const Inode& inode, Data data) {
    QByteArray bytes = inode.synced;
    if (data == Data::Synced)
        return bytes;
    qsizetype lastWrite = -1;
    for (qsizetype i = 0; i < inode.since.size(); ++i)
        lastWrite = inode.since[i].kind == FileOp::Write ? i : lastWrite;
    for (qsizetype i = 0; i < inode.since.size(); ++i) {
        const FileOp& op = inode.since[i];
        if (op.kind == FileOp::Truncate) {
            bytes.truncate(op.offset);
            continue;
        }
        QByteArray written = op.data;
        if (data == Data::LastWriteInPart && i == lastWrite)
            written.truncate(written.size() / 2);
        if (bytes.size() < op.offset + written.size())
            bytes.resize(op.offset + written.size(), '\0');
        bytes.replace(op.offset, written.size(), written);
    }
    return bytes;
}

// The folder as the system knows it, and as its last folder sync put it on the disk.
struct Folder {
    QHash<QString, int> names;
    QHash<QString, int> syncedNames;
    QList<Inode> inodes;

    void apply(const FileOp& op) {
        const QString name = QFileInfo(op.path).fileName();
        switch (op.kind) {
        case FileOp::Create:
            if (!names.contains(name)) {
                inodes.append(Inode{});
                names.insert(name, int(inodes.size() - 1));
            }
            break;
        case FileOp::Write:
        case FileOp::Truncate:
            if (names.contains(name))
                inodes[names.value(name)].since.append(op);
            break;
        case FileOp::Sync:
            if (names.contains(name)) {
                Inode& inode = inodes[names.value(name)];
                inode.synced = contentOf(inode, Data::All);
                inode.since.clear();
            }
            break;
        case FileOp::Rename:
            names.insert(QFileInfo(op.target).fileName(), names.value(name));
            names.remove(name);
            break;
        case FileOp::Remove:
            names.remove(name);
            break;
        case FileOp::SyncFolder:
            syncedNames = names;
            break;
        }
    }

    std::map<QString, QByteArray> state(bool syncedNamesOnly, Data data) const {
        std::map<QString, QByteArray> files;
        const QHash<QString, int>& which = syncedNamesOnly ? syncedNames : names;
        for (auto it = which.constBegin(); it != which.constEnd(); ++it)
            files[it.key()] = contentOf(inodes[it.value()], data);
        return files;
    }
};

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

PendingCount theCount() {
    PendingCount count;
    count.labNumber = kLab;
    count.position = 0;
    count.rackDesc = QStringLiteral("PC RACK 03");
    count.instrumentId = QStringLiteral("PC002");
    count.empNum = 101;
    count.runNo = 1;
    count.volume = 20;
    count.counts = {6785, 2818, 408, 133, 18, 0, 0};
    count.codeString = QStringLiteral("19/17/14");
    count.countedAt = QDateTime(QDate(2026, 12, 13), QTime(9, 30));
    return count;
}

QString saveOf(const PendingCount& count) {
    const auto& c = count.counts;
    return PrtCount::saveStatement(count.labNumber, count.empNum, count.volume, c[0], c[1], c[2],
                                   c[3], c[4], c[5], c[6]);
}

int storedCounts(EmbeddedLims& lims) {
    return lims.db()
        .scalar(QStringLiteral("SELECT COUNT(*) FROM testgroup_pc WHERE lab_id = ?1"), {kLabId})
        .toInt();
}

// What one crash state broke, or "" when it kept every promise.
QString recover(const QString& folder, bool promisedKept, bool answeredStored) {
    const QString limsPath = QDir(folder).filePath(QStringLiteral("lims.sqlite"));
    QStringList broken;
    {
        EmbeddedLims lims(limsPath);
        const QString integrity =
            lims.db().scalar(QStringLiteral("PRAGMA integrity_check")).toString();
        if (integrity != QLatin1String("ok"))
            broken << QStringLiteral("integrity_check: ") + integrity;
        const int stored = storedCounts(lims);
        QStringList unreadable;
        const QList<PendingCount> pending =
            PendingCounts(folder).load(QStringLiteral("PC002"), &unreadable);
        if (!unreadable.isEmpty())
            broken << unreadable;
        const bool notSaved = !pending.isEmpty() && stored == 0;
        if (stored > 1)
            broken << QStringLiteral("the LIMS holds the count %1 times").arg(stored);
        if (answeredStored && stored != 1)
            broken << QStringLiteral("a count answered as stored is not in the LIMS");
        if (promisedKept && stored == 0 && !notSaved)
            broken << QStringLiteral("a kept count is neither in the LIMS nor NOT SAVED");
        // Recovery: a pending count the LIMS holds is forgotten; one it does not is NOT SAVED,
        // and sent again it is stored once.
        if (notSaved) {
            const StatementOutcome again = lims.execute(saveOf(pending.first()));
            if (!again.errors.isEmpty())
                broken << QStringLiteral("sent again, refused: ") +
                              again.errors.first().description;
        }
        if (storedCounts(lims) > 1)
            broken << QStringLiteral("recovery stored the count twice");
    }
    // The count log goes on: an earlier line is whole, a line cut by the power stays on its own,
    // the next line starts a line of its own.
    {
        LogWriter writer([] {});
        writer.append(QDir(folder).filePath(QStringLiteral("PC_Active.csv")),
                      countLogBytes(kNextRecord));
        if (!writer.written()->waitFor(std::chrono::seconds(30)))
            broken << QStringLiteral("the count log did not answer");
    }
    const QList<QByteArray> lines =
        readAll(QDir(folder).filePath(QStringLiteral("PC_Active.csv"))).split('\n');
    QList<QByteArray> kept;
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            kept.append(line);
    }
    const QByteArray earlier = kEarlierLine.toLatin1();
    const QByteArray record = kRecord.toLatin1();
    const QByteArray next = kNextRecord.toLatin1();
    for (const QByteArray& line : kept) {
        if (line != earlier && line != next && !record.startsWith(line))
            broken << QStringLiteral("count log line torn into another: ") +
                          QString::fromLatin1(line);
    }
    if (kept.isEmpty() || kept.first() != earlier || kept.last() != next)
        broken << QStringLiteral("count log lines lost");
    return broken.join(QStringLiteral("; "));
}

TEST(PowerCut, EveryCrashStateOfACountKeepsItsPromises) {
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).absolutePath();
    const QString limsPath = QDir(folder).filePath(QStringLiteral("lims.sqlite"));
    QString message;
    ASSERT_TRUE(seedDemoLims(limsPath, false, &message)) << message.toStdString();
    {
        LogWriter writer([] {});
        writer.append(QDir(folder).filePath(QStringLiteral("PC_Active.csv")),
                      countLogBytes(kEarlierLine));
        ASSERT_TRUE(writer.written()->waitFor(std::chrono::seconds(30)));
    }
    // The folder before the cycle, all on the disk.
    Folder start;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        start.inodes.append(Inode{readAll(QDir(folder).filePath(name)), {}});
        start.names.insert(name, int(start.inodes.size() - 1));
    }
    start.syncedNames = start.names;

    // The cycle, as the bench runs it: the count kept on disk, its log line, the save, the
    // pending file removed once the LIMS answered.
    Trace trace;
    int kept = -1;
    int answered = -1;
    {
        setFileOpObserver([&trace](const FileOp& op) { trace.add(op); });
        RecordingVfs vfs(folder);
        const PendingCount count = theCount();
        ASSERT_TRUE(PendingCounts(folder).store(count));
        kept = trace.size();
        {
            LogWriter writer([] {});
            writer.append(QDir(folder).filePath(QStringLiteral("PC_Active.csv")),
                          countLogBytes(kRecord), std::make_shared<RecordingFiles>());
            ASSERT_TRUE(writer.written()->waitFor(std::chrono::seconds(30)));
        }
        {
            EmbeddedLims lims(limsPath);
            const StatementOutcome saved = lims.execute(saveOf(count));
            ASSERT_TRUE(saved.errors.isEmpty()) << saved.errors.first().description.toStdString();
            ASSERT_EQ(saved.rows.text(QStringLiteral("STATUS")), "DONE");
            answered = trace.size();
            ASSERT_TRUE(PendingCounts(folder).remove(kLab));
        }
        setFileOpObserver(nullptr);
    }
    const QList<FileOp> ops = trace.ops;
    ASSERT_GT(answered, kept);

    // Every point of the trace, every way the cut may leave the files there.
    struct Way {
        bool syncedNamesOnly;
        Data data;
    };
    const Way ways[] = {{true, Data::Synced},
                        {false, Data::All},
                        {false, Data::LastWriteInPart},
                        {false, Data::Synced},
                        {true, Data::All}};
    std::set<QByteArray> seen;
    int checked = 0;
    QStringList failures;
    Folder model = start;
    for (int point = 0; point <= int(ops.size()); ++point) {
        if (point > 0)
            model.apply(ops[point - 1]);
        for (const Way& way : ways) {
            const std::map<QString, QByteArray> files = model.state(way.syncedNamesOnly, way.data);
            QCryptographicHash digest(QCryptographicHash::Sha256);
            digest.addData(QByteArray::number(point >= kept) +
                           QByteArray::number(point >= answered));
            for (const auto& [name, bytes] : files) {
                digest.addData(name.toUtf8() + '\0' + QByteArray::number(bytes.size()) + '\0');
                digest.addData(bytes);
            }
            if (!seen.insert(digest.result()).second)
                continue;
            QTemporaryDir state;
            for (const auto& [name, bytes] : files) {
                QFile file(QDir(state.path()).filePath(name));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(bytes);
            }
            ++checked;
            const QString broken = recover(state.path(), point >= kept, point >= answered);
            if (!broken.isEmpty())
                failures << QStringLiteral("cut after operation %1 of %2 (%3): %4")
                                .arg(point)
                                .arg(ops.size())
                                .arg(int(&way - ways))
                                .arg(broken);
        }
    }
    std::cout << "[ power cut ] " << ops.size() << " file operations, " << checked
              << " distinct crash states checked, " << failures.size() << " broken\n";
    EXPECT_GT(checked, int(ops.size()));
    EXPECT_TRUE(failures.isEmpty()) << failures.mid(0, 10).join("\n").toStdString();
}

} // namespace
