// The pending counts' files beside the count logs: a count is there whole or not at all.
#include "bath/PendingCounts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

PendingCount sampleCount(const QString& lab = QStringLiteral("01100663")) {
    PendingCount count;
    count.labNumber = lab;
    count.position = 2;
    count.rackDesc = QStringLiteral("PC RACK 01");
    count.instrumentId = QStringLiteral("PC002");
    count.empNum = 57;
    count.volume = 20;
    count.counts = {400000, 50000, 33000, 800.5, 120, 20, 0};
    count.codeString = QStringLiteral("22/19/17");
    count.countedAt = QDateTime(QDate(2026, 12, 13), QTime(5, 35, 1, 250));
    return count;
}

TEST(PendingCounts, StoredLoadedAndRemoved) {
    QTemporaryDir dir;
    const PendingCounts store(dir.path());
    PendingCount later = sampleCount(QStringLiteral("01100664"));
    later.countedAt = later.countedAt.addSecs(60);
    ASSERT_TRUE(store.store(later));
    ASSERT_TRUE(store.store(sampleCount()));
    EXPECT_TRUE(QFile::exists(dir.filePath("PC_Unsaved_01100663.txt")));
    // Oldest first, every field as it was.
    EXPECT_EQ(store.load("PC002"), (QList<PendingCount>{sampleCount(), later}));
    EXPECT_TRUE(store.load("PC003").isEmpty());
    // Stored again, the file is replaced, not doubled.
    PendingCount changed = sampleCount();
    changed.codeString = QStringLiteral("21/19/17");
    ASSERT_TRUE(store.store(changed));
    EXPECT_EQ(store.load("PC002").first().codeString, "21/19/17");
    EXPECT_TRUE(store.remove("01100663"));
    EXPECT_TRUE(store.remove("01100663")); // nothing left is fine
    EXPECT_EQ(store.load("PC002"), QList<PendingCount>{later});
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"PC_Unsaved_01100664.txt"});
}

// Any count the bench can save has a file: a lab number that cannot name a file is kept under
// a digest of it, inside the folder, and comes back as it was, with a long rack name too.
TEST(PendingCounts, AnyCountIsKeptInAFileOfItsOwn) {
    QTemporaryDir dir;
    const PendingCounts store(dir.path());
    const QString longRack(4200, QLatin1Char('R'));
    const QStringList labs{"2024/0001",    "A.1",     QString(33, QLatin1Char('7')),
                           "../01100663",  "a b",     "%41 Ü-7",
                           "0110\r\n0663", "01100663"};
    QList<PendingCount> kept;
    for (const QString& lab : labs) {
        PendingCount count = sampleCount(lab);
        count.rackDesc = longRack;
        count.countedAt = count.countedAt.addSecs(kept.size());
        ASSERT_TRUE(store.store(count)) << lab.toStdString();
        EXPECT_EQ(QFileInfo(store.path(lab)).absolutePath(), QDir(dir.path()).absolutePath());
        kept.append(count);
    }
    EXPECT_EQ(store.path("01100663"), dir.filePath("PC_Unsaved_01100663.txt")); // as before
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), labs.size());
    QStringList unreadable;
    EXPECT_EQ(store.load("PC002", &unreadable), kept);
    EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join("; ").toStdString();
    for (const QString& lab : labs)
        EXPECT_TRUE(store.remove(lab));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    // No lab number, no file.
    EXPECT_TRUE(store.path(QString()).isEmpty());
    EXPECT_FALSE(store.store(sampleCount(QString())));
}

// Past its bound a count is refused with the reason, and a file past it is left with a message.
TEST(PendingCounts, AFilePastTheBoundIsRefusedClearly) {
    QTemporaryDir dir;
    const PendingCounts store(dir.path());
    PendingCount huge = sampleCount();
    huge.rackDesc = QString(int(PendingCounts::kMaxFileBytes), QLatin1Char('R'));
    QString why;
    EXPECT_FALSE(store.store(huge, &why));
    EXPECT_TRUE(why.contains("larger than")) << why.toStdString();
    QFile file(dir.filePath("PC_Unsaved_01100663.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(PendingCounts::encode(huge));
    file.close();
    QStringList unreadable;
    EXPECT_TRUE(store.load("PC002", &unreadable).isEmpty());
    ASSERT_EQ(unreadable.size(), 1);
    EXPECT_TRUE(unreadable.first().contains("PC_Unsaved_01100663.txt"));
    EXPECT_TRUE(unreadable.first().contains("larger than"));
    EXPECT_TRUE(file.exists());
}

// A link planted under a pending count's name in the shared folder is replaced, never written
// through, and never read as a count.
TEST(PendingCounts, NeverThroughALink) {
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath("settings.txt");
    QFile original(victim);
    ASSERT_TRUE(original.open(QIODevice::WriteOnly));
    original.write("INSTRUMENT_ID;PC002;instrument\n");
    original.close();
    const PendingCounts store(dir.path());
    const QString name = store.path("01100663");
    ASSERT_TRUE(QFile::link(victim, name));
    QStringList unreadable;
    EXPECT_TRUE(store.load("PC002", &unreadable).isEmpty());
    ASSERT_EQ(unreadable.size(), 1);
    EXPECT_TRUE(unreadable.first().contains("symbolic link"));

    ASSERT_TRUE(store.store(sampleCount()));
    EXPECT_FALSE(QFileInfo(name).isSymLink());
    QFile after(victim);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), "INSTRUMENT_ID;PC002;instrument\n");
    EXPECT_EQ(store.load("PC002"), QList<PendingCount>{sampleCount()});
    // Group-writable, for the bench's other users.
    EXPECT_TRUE(QFileInfo(name).permissions() & QFileDevice::WriteGroup);
}

// A damaged file, or one whose content names another sample, is left where it is and not taken.
TEST(PendingCounts, UnreadableFilesAreLeftAlone) {
    QTemporaryDir dir;
    const PendingCounts store(dir.path());
    const QByteArray good = PendingCounts::encode(sampleCount());
    const std::pair<const char*, QByteArray> files[] = {
        {"PC_Unsaved_01100001.txt", good.left(good.size() / 2)},
        {"PC_Unsaved_01100002.txt", QByteArray()},
        {"PC_Unsaved_01100003.txt", good}, // says 01100663
        {"PC_Unsaved_01100004.txt", QByteArray(good).replace("counts=400000", "counts=x")},
    };
    for (const auto& [name, bytes] : files) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    EXPECT_TRUE(store.load("PC002").isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 4);
    EXPECT_FALSE(PendingCounts::decode("lab=01100663\nposition=x\n").has_value());
}

// Two writers replacing the same count while a reader loads it again and again (as a second
// bench process on the folder would): the reader always finds one of the two counts whole.
TEST(PendingCounts, ReplacedWholeWhileAnotherReads) {
    QTemporaryDir dir;
    PendingCount a = sampleCount();
    PendingCount b = sampleCount();
    b.codeString = QStringLiteral("17/14/11");
    b.counts = {1000, 100, 15, 8, 2, 0, 0};
    ASSERT_TRUE(PendingCounts(dir.path()).store(a));
    std::atomic<bool> stop{false};
    std::atomic<int> stored{0};
    const auto writer = [&](const PendingCount& count) {
        const PendingCounts store(dir.path());
        for (int i = 0; i < 40 && !stop; ++i)
            stored += store.store(count) ? 1 : 0;
    };
    std::thread first(writer, a);
    std::thread second(writer, b);
    int reads = 0;
    bool whole = true;
    const PendingCounts reader(dir.path());
    while (stored < 80 && reads < 100000 && whole) {
        const QList<PendingCount> found = reader.load("PC002");
        whole = found.size() == 1 && (found.first() == a || found.first() == b);
        ++reads;
    }
    stop = true;
    first.join();
    second.join();
    EXPECT_TRUE(whole) << "after " << reads << " reads";
    EXPECT_EQ(stored, 80);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

} // namespace
