#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/DataFolder.h"

namespace tessaly {
namespace {

bool Write(const QString& path, const QByteArray& content) {
  QFile file(path);
  return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly) &&
         file.write(content) == content.size();
}

QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

class DataFolderTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
  QString Path(const QString& relative) const { return m_dir.filePath(relative); }

  QTemporaryDir m_dir;
};

// The same lookup serves the build tree, the installed program and links to either.
TEST_F(DataFolderTest, FindsTheDataOfABuildTreeAndOfAnInstallation) {
  ASSERT_TRUE(Write(Path("build/tessaly"), "program"));
  ASSERT_TRUE(Write(Path("build/Samples/a.ods"), "a"));
  // The installed layout as configured: <prefix>/share/tessaly unless told otherwise.
  const QString dataFolder = QDir::cleanPath(Path("prefix/bin/") + DataFolder::kFromProgramFolder);
  ASSERT_TRUE(Write(Path("prefix/bin/tessaly"), "program"));
  ASSERT_TRUE(Write(dataFolder + "/Samples/a.ods", "a"));
  ASSERT_TRUE(QDir().mkpath(Path("links")));
  ASSERT_TRUE(QFile::link(Path("prefix/bin/tessaly"), Path("links/installed")));
  ASSERT_TRUE(QFile::link(Path("build/tessaly"), Path("links/built")));

  const QString build = QFileInfo(Path("build")).canonicalFilePath();
  const QString installed = QFileInfo(dataFolder).canonicalFilePath();
  const struct {
    const char* program;
    QString folder;
    bool installed;
  } cases[] = {
      {"build/tessaly", build, false},
      {"prefix/bin/tessaly", installed, true},
      {"links/installed", installed, true},
      {"links/built", build, false},
  };
  for (const auto& c : cases) {
    const DataFolder::Location found = DataFolder::Locate(Path(QString::fromUtf8(c.program)));
    EXPECT_EQ(QFileInfo(found.folder).canonicalFilePath(), c.folder) << c.program;
    EXPECT_EQ(found.installed, c.installed) << c.program;
  }
}

TEST_F(DataFolderTest, ABuildTreeLoadsItsOwnSamples) {
  ASSERT_TRUE(Write(Path("build/Samples/a.ods"), "a"));
  EXPECT_EQ(DataFolder::SamplesHome({Path("build"), false}, Path("user")), Path("build"));
  EXPECT_FALSE(QFileInfo::exists(Path("user")));
}

// The user's copy: made on first use, left alone while the installation stays as it
// was (the user may have changed a sample), made again when it changes or a sample is gone.
TEST_F(DataFolderTest, InstalledSamplesAreCopiedAndRefreshedWhenTheyChange) {
  const DataFolder::Location data{Path("share/tessaly"), true};
  ASSERT_TRUE(Write(Path("share/tessaly/Samples/a.ods"), "a1"));
  ASSERT_TRUE(Write(Path("share/tessaly/Samples/b.ods"), "b1"));
  // Installed files are read-only; the copies must not be.
  for (const char* name : {"a.ods", "b.ods"}) {
    ASSERT_TRUE(QFile::setPermissions(Path("share/tessaly/Samples/") + name,
                                      QFile::ReadOwner | QFile::ReadOther));
  }

  ASSERT_EQ(DataFolder::SamplesHome(data, Path("user")), Path("user"));
  EXPECT_EQ(Read(Path("user/Samples/a.ods")), "a1");
  EXPECT_EQ(Read(Path("user/Samples/b.ods")), "b1");
  EXPECT_TRUE(QFileInfo(Path("user/Samples/a.ods")).permissions() & QFile::WriteOwner);
  EXPECT_EQ(QDir(Path("user/Samples")).entryList(QDir::Files | QDir::Hidden),
            (QStringList{"a.ods", "b.ods"}));

  // Unchanged installation: the user's edit stays, a removed sample comes back.
  ASSERT_TRUE(Write(Path("user/Samples/a.ods"), "edited"));
  ASSERT_TRUE(QFile::remove(Path("user/Samples/b.ods")));
  ASSERT_EQ(DataFolder::SamplesHome(data, Path("user")), Path("user"));
  EXPECT_EQ(Read(Path("user/Samples/a.ods")), "edited");
  EXPECT_EQ(Read(Path("user/Samples/b.ods")), "b1");

  // A new version installed: every sample is copied again, new ones too.
  ASSERT_TRUE(QFile::setPermissions(Path("share/tessaly/Samples/b.ods"),
                                    QFile::ReadOwner | QFile::WriteOwner));
  ASSERT_TRUE(Write(Path("share/tessaly/Samples/b.ods"), "b2, longer"));
  ASSERT_TRUE(Write(Path("share/tessaly/Samples/c.ods"), "c2"));
  ASSERT_EQ(DataFolder::SamplesHome(data, Path("user")), Path("user"));
  EXPECT_EQ(Read(Path("user/Samples/a.ods")), "a1");
  EXPECT_EQ(Read(Path("user/Samples/b.ods")), "b2, longer");
  EXPECT_EQ(Read(Path("user/Samples/c.ods")), "c2");
}

TEST_F(DataFolderTest, WithoutAWritableUserFolderTheInstalledSamplesAreLoaded) {
  const DataFolder::Location data{Path("share/tessaly"), true};
  ASSERT_TRUE(Write(Path("share/tessaly/Samples/a.ods"), "a"));
  ASSERT_TRUE(Write(Path("user"), "a file where the folder should be"));
  EXPECT_EQ(DataFolder::SamplesHome(data, Path("user")), Path("share/tessaly"));
  // No user folder known (no home): never a Samples folder at the root.
  EXPECT_EQ(DataFolder::SamplesHome(data, QString()), Path("share/tessaly"));
}

}  // namespace
}  // namespace tessaly
