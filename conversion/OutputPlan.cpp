#include "conversion/OutputPlan.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "conversion/OutputNaming.h"
#include "conversion/OutputTree.h"

namespace tessaly {

QString OutputPlan::ResultOf(const QString& source, const QString& below) const {
  if (m_rules.outFolder.isEmpty()) {
    return DeriveOutputPath(source, OutputChoice::SourceFolder, {});
  }
  if (!m_rules.flat && !below.isEmpty()) return MirroredOutputPath(m_rules.outFolder, below);
  return DeriveOutputPath(source, OutputChoice::ChosenFolder, m_rules.outFolder);
}

QString OutputPlan::ClaimResult(const QString& source, const QString& result) {
  const QString key = QDir::cleanPath(result);
  if (key == QDir::cleanPath(source))
    return QStringLiteral("its result would replace the file itself");
  std::lock_guard lock(m_mutex);
  const QString holder = m_results.value(key);
  if (!holder.isEmpty() && holder != source) {
    return QStringLiteral("its result %1 is also the result of %2").arg(result, holder);
  }
  m_results.insert(key, source);
  return {};
}

QString OutputPlan::ClaimPages(const QString& source, const QStringList& pages) {
  std::lock_guard lock(m_mutex);
  for (const QString& page : pages) {
    const QString holder = m_pages.value(QDir::cleanPath(page));
    if (!holder.isEmpty() && holder != source) {
      return QStringLiteral("its page %1 is also a page of %2").arg(page, holder);
    }
  }
  for (const QString& page : pages) m_pages.insert(QDir::cleanPath(page), source);
  return {};
}

bool OutputPlan::UpToDate(const QString& source, const QStringList& results) const {
  if (!m_rules.skipExisting || results.isEmpty()) return false;
  const QDateTime changed = QFileInfo(source).lastModified();
  return std::all_of(results.begin(), results.end(), [&](const QString& result) {
    const QFileInfo written(result);
    return written.isFile() && written.lastModified() > changed;
  });
}

}  // namespace tessaly
