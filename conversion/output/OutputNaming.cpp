#include "conversion/output/OutputNaming.h"

#include <QDir>

#include "platform/NativePath.h"

namespace tessaly {

namespace {

// The file name cut after its last "."; a name without an extension gets a ".", so that
// "html" appended to it always forms a proper extension. The dots that open a name make it
// hidden and start no extension: ".budget" would otherwise become ".html", hidden and shared
// by every such name.
QString HtmlBaseOf(const QString& fileName) {
  qsizetype opening = 0;
  while (opening < fileName.size() && fileName[opening] == u'.') ++opening;
  const qsizetype dot = fileName.lastIndexOf(u'.');
  return dot < opening ? fileName + u'.' : fileName.left(dot + 1);
}

}  // namespace

QString OutputBaseOf(const QString& source, const PathRules& rules) {
  return FolderOf(source, rules) + HtmlBaseOf(FileNameOf(source, rules));
}

QString OutputInFolder(const QString& folder, const QString& outputBase, const PathRules& rules) {
  return CollapseRepeatedSeparators(folder + rules.separator + FileNameOf(outputBase, rules),
                                    rules);
}

QString WithHtmlExtension(const QString& working, const PathRules& rules) {
  QString path = working;
  path.replace(rules.separator, u'/');
  return path + QStringLiteral("html");
}

QString ReduceDoubleSlashes(const QString& path) { return ReduceDoubledSeparators(path, u'/'); }

QString DeriveOutputPath(const QString& source, OutputChoice choice, const QString& folderText,
                         const PathRules& rules) {
  QString working = OutputBaseOf(source, rules);
  switch (choice) {
    case OutputChoice::ChosenFolder:
      working = OutputInFolder(folderText, working, rules);
      break;
    case OutputChoice::SourceFolder:
      working = OutputInFolder(FolderOf(source, rules), working, rules);
      break;
    case OutputChoice::Neither:
      break;
  }
  return ReduceDoubleSlashes(WithHtmlExtension(working, rules));
}

QString FileUrlFromPath(const QString& path) {
  if (path.isEmpty()) {
    return {};
  }
  QString local = path;
  // Linux reads "//name" as "/name", but QUrl would make "name" the host.
  qsizetype k = 0;
  while (k < local.size() && local[k] == u'/') {
    ++k;
  }
  if (k > 1) {
    local = local.mid(k - 1);
  }
  // The office has a working folder of its own, so it must be given a full path.
  if (QDir::isRelativePath(local)) {
    local = NativePath::CurrentFolder() + u'/' + local;
  }
  // The bytes of a name that is no UTF-8 reach the office as they are on the disk.
  return NativePath::FileUrl(local);
}

}  // namespace tessaly
