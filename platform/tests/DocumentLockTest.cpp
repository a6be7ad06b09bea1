#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "platform/DocumentLock.h"
#include "platform/NativePath.h"

namespace tessaly {
namespace {

// The office's lock beside a document, for plain names and for names that are no UTF-8:
// only the profile that wrote it may take it away.
TEST(DocumentLockTest, RemovesOnlyTheLockItsProfileWrote) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray folder = QFile::encodeName(dir.path());
  for (const QByteArray& name : {QByteArray("plain.ods"), QByteArray("caf\xe9.ods")}) {
    const QString document = NativePath::Decode(folder + '/' + name);
    const QByteArray lock = folder + "/.~lock." + name + '#';
    EXPECT_EQ(NativePath::Encode(DocumentLock::PathFor(document)), lock);
    QFile file(QStringLiteral("%1/written.lock").arg(dir.path()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Office,user,host,13.12.2026 10:00,file:///home/u/.cache/prof\\,ile-1;");
    file.close();
    ASSERT_EQ(::rename(QFile::encodeName(file.fileName()).constData(), lock.constData()), 0);

    EXPECT_EQ(DocumentLock::OwnerProfile(document), QStringLiteral("/home/u/.cache/prof,ile-1"));
    EXPECT_FALSE(DocumentLock::RemoveIfOwnedBy(document, QStringLiteral("/home/u/.cache/other")));
    EXPECT_TRUE(
        DocumentLock::RemoveIfOwnedBy(document, QStringLiteral("/home/u/.cache/prof,ile-1")));
    EXPECT_EQ(DocumentLock::OwnerProfile(document), QString()) << name.toStdString();
  }
}

}  // namespace
}  // namespace tessaly
