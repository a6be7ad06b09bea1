// The pieces of the command line that need no office: file lists and shards.
#include <gtest/gtest.h>

#include <QSet>

#include "cli/FileList.h"
#include "cli/Shard.h"

namespace tessaly {
namespace {

// Each entry is shown as "number:path", so a check sees the input line it came from along with its
// text.
QStringList Paths(const QList<FileList::Entry>& entries) {
  QStringList paths;
  for (const auto& entry : entries)
    paths << QStringLiteral("%1:%2").arg(entry.number).arg(entry.path);
  return paths;
}

TEST(FileListTest, LinesOrNulSeparatedEntriesWithEmptyOnesLeftOut) {
  EXPECT_EQ(Paths(FileList::Parse("a.ods\n\nsub/b c.ods\r\n  spaced .ods\n", false)),
            (QStringList{"1:a.ods", "3:sub/b c.ods", "4:  spaced .ods"}));
  // With NUL separators a line break belongs to the name and a trailing CR stays; the length 25
  // counts the embedded NULs, at which a plain literal would stop, and the empty third entry is
  // skipped.
  EXPECT_EQ(Paths(FileList::Parse(QByteArray("./a.ods\0new\nline.ods\0\0x\r\0", 25), true)),
            (QStringList{"1:./a.ods", "2:new\nline.ods", "4:x\r"}));
  QString error;
  EXPECT_FALSE(FileList::Read(QStringLiteral("/no/such/list"), false, &error));
  EXPECT_EQ(error, QStringLiteral("the file list /no/such/list does not exist"));
  EXPECT_FALSE(FileList::Read(QStringLiteral("/"), false, &error));
  EXPECT_EQ(error, QStringLiteral("the file list / is a folder"));
}

TEST(ShardTest, ParsesKOfNAndRefusesTheRest) {
  QString error;
  const auto shard = Shard::Parse(QStringLiteral("2/3"), &error);
  ASSERT_TRUE(shard);
  EXPECT_EQ(shard->Index(), 2);
  EXPECT_EQ(shard->Count(), 3);
  // Every bad form fails with a message that starts "--shard ", whether it did not match K/N or K
  // lay outside 1 to N.
  for (const char* bad : {"4/3", "0/3", "1/0", "3", "a/b", "-1/3", "1/3/4", ""}) {
    EXPECT_FALSE(Shard::Parse(QString::fromLatin1(bad), &error)) << bad;
    EXPECT_TRUE(error.startsWith(QStringLiteral("--shard "))) << qPrintable(error);
  }
}

TEST(ShardTest, EveryPathFallsIntoExactlyOneShardAndTheShardsAreEven) {
  // The hash is fixed (SHA-1, first eight bytes): every machine and version computes these.
  EXPECT_EQ(Shard::Of(QStringLiteral("sub/a.ods"), 1000), 887);
  EXPECT_EQ(Shard::Of(QStringLiteral("x.ods"), 3), 2);
  constexpr int kCount = 3;
  int sizes[kCount] = {};
  // 3000 paths over 30 folders: each lands in 1 to 3, gets the same shard when asked again, and is
  // contained by exactly one parsed shard of the three.
  for (int i = 0; i < 3000; ++i) {
    const QString path = QStringLiteral("folder %1/sheet %2.ods").arg(i / 100).arg(i);
    const int shard = Shard::Of(path, kCount);
    ASSERT_GE(shard, 1);
    ASSERT_LE(shard, kCount);
    EXPECT_EQ(Shard::Of(path, kCount), shard);
    ++sizes[shard - 1];
    QString error;
    for (int k = 1; k <= kCount; ++k) {
      EXPECT_EQ(Shard::Parse(QStringLiteral("%1/%2").arg(k).arg(kCount), &error)->Contains(path),
                k == shard);
    }
  }
  // About 1000 paths a shard; 120 allows for the hash's spread.
  for (int size : sizes) EXPECT_NEAR(size, 1000, 120);
}

}  // namespace
}  // namespace tessaly
