// Mirroring a source tree below the output folder.
#include <gtest/gtest.h>

#include <QList>

#include "conversion/output/OutputTree.h"

namespace tessaly {
namespace {

// Sources leading above the tree or given as absolute paths lose their folders and land in "/out"
// itself. For "a.b.ods", only the last suffix becomes ".html".
TEST(OutputTreeTest, MirrorsSubfoldersAndKeepsOthersInTheOutputFolder) {
  const QList<std::pair<QString, QString>> cases = {
      {"a.ods", "/out/a.html"},
      {"sub/deeper/a.b.ods", "/out/sub/deeper/a.b.html"},
      {"./sub//a.ods", "/out/sub/a.html"},
      {"../up/a.ods", "/out/a.html"},
      {"/abs/a.ods", "/out/a.html"},
  };
  for (const auto& [relative, output] : cases) {
    EXPECT_EQ(MirroredOutputPath(QStringLiteral("/out"), relative), output) << qPrintable(relative);
  }
  // A trailing slash on the folder is accepted.
  EXPECT_EQ(PathBelow(QStringLiteral("/in/"), QStringLiteral("/in/sub/a.ods")),
            QStringLiteral("sub/a.ods"));
  // "/in" is a string prefix of "/input" but not a folder of it, so the path is not below it and
  // the result is empty.
  EXPECT_EQ(PathBelow(QStringLiteral("/in"), QStringLiteral("/input/a.ods")), QString());
}

}  // namespace
}  // namespace tessaly
