#include "db/FileSync.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(FileSync, OpenFileIsSyncedAndAClosedOneIsNot) {
    QTemporaryDir dir;
    QFile file(dir.filePath("count.log"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write("line\r\n"), 6);
    ASSERT_TRUE(file.flush());
    EXPECT_TRUE(syncToDisk(file));
    file.close();
    EXPECT_FALSE(syncToDisk(file));
}

} // namespace
