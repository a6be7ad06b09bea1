/*
 * Places a source's result in a mirrored output tree from its path below a searched folder, and
 * finds that path below a folder from a full path.
 */
#include "conversion/output/OutputTree.h"

#include <QDir>
#include <QFileInfo>

#include "conversion/output/OutputNaming.h"

namespace tessaly {

QString MirroredOutputPath(const QString& outFolder, const QString& relativeSource) {
  const QString relative = QDir::cleanPath(relativeSource);
  QString folder = outFolder;
  const QString subfolders = QFileInfo(relative).path();
  // "sub/a.ods" has subfolders "sub" and lands in OUT/sub; "a.ods" ("."), "../a.ods" ("..") or an
  // absolute path land in OUT itself.
  if (!QDir::isAbsolutePath(relative) && subfolders != u'.' && subfolders != QLatin1String("..") &&
      !subfolders.startsWith(QLatin1String("../"))) {
    folder += u'/' + subfolders;
  }
  return DeriveOutputPath(relative, OutputChoice::ChosenFolder, folder);
}

QString PathBelow(const QString& folder, const QString& path) {
  const QString root = QDir::cleanPath(folder);
  const QString cleaned = QDir::cleanPath(path);
  // cleanPath keeps a trailing slash only for the root "/"; the slash stops "/a/bc" from counting
  // as below "/a/b".
  const QString prefix = root.endsWith(u'/') ? root : root + u'/';
  return cleaned.startsWith(prefix) ? cleaned.mid(prefix.size()) : QString();
}

}  // namespace tessaly
