#include "conversion/StagedOutput.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "office/OfficeTypes.h"
#include "platform/FileSystem.h"
#include "platform/PathText.h"

namespace tessaly {

namespace {

const QString kPrefix = QStringLiteral(".tessaly-");

// Ended, or never there; a zombie that nobody has reaped has ended too.
bool ProcessHasEnded(qint64 pid) {
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return errno == ESRCH;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray text = stat.readAll();
  const qsizetype close = text.lastIndexOf(')');
  return close >= 0 && close + 2 < text.size() &&
         (text[close + 2] == 'Z' || text[close + 2] == 'X');
}

// The folder's own entries: a link named like a staging folder is no folder of ours.
void RemoveAbandonedFolders(const QString& folder) {
  static const QRegularExpression name(QStringLiteral("^\\.tessaly-(\\d+)-\\d+$"));
  QList<FolderEntry> entries;
  try {
    entries = FileSystem::ListFolder(folder);
  } catch (const FileSystemError&) {
    return;
  }
  for (const FolderEntry& entry : std::as_const(entries)) {
    if (entry.kind != FolderEntry::Kind::Folder) continue;
    const auto match = name.match(entry.name);
    if (!match.hasMatch()) continue;
    const qint64 pid = match.captured(1).toLongLong();
    if (pid != QCoreApplication::applicationPid() && ProcessHasEnded(pid)) {
      FileSystem::RemoveTree(folder + u'/' + entry.name);
    }
  }
}

QString FolderOfPath(const QString& path) { return path.left(path.lastIndexOf(u'/')); }

}  // namespace

QString StagedOutput::StagingPathFor(const QString& target) {
  static std::atomic<int> counter{0};
  const QFileInfo output(target);
  return output.absolutePath() + u'/' + kPrefix +
         QStringLiteral("%1-%2/").arg(QCoreApplication::applicationPid()).arg(++counter) +
         output.fileName();
}

StagedOutput::StagedOutput(QString stagingPath, QString target)
    : m_stagingPath(std::move(stagingPath)), m_target(std::move(target)) {}

StagedOutput::~StagedOutput() {
  if (m_prepared) FileSystem::RemoveTree(FolderOfPath(m_stagingPath));
}

void StagedOutput::Prepare() {
  const QString folder = QFileInfo(m_target).absolutePath();
  RemoveAbandonedFolders(folder);
  if (!FileSystem::MakeFolders(FolderOfPath(m_stagingPath))) {
    throw OfficeError(QStringLiteral("Cannot write into the folder %1.").arg(folder));
  }
  m_prepared = true;
}

void StagedOutput::Commit() {
  if (!FileSystem::PathExists(m_stagingPath)) {
    throw OfficeError(
        QStringLiteral("The office reported the document as saved, but %1 was not written.")
            .arg(m_target));
  }
  const QString targetDir = QFileInfo(m_target).absolutePath();
  const QString stagingDir = FolderOfPath(m_stagingPath);
  const QString pageName = FileNameOf(m_stagingPath);
  QList<FolderEntry> entries;
  try {
    entries = FileSystem::ListFolder(stagingDir);
  } catch (const FileSystemError&) {
  }
  for (const FolderEntry& entry : std::as_const(entries)) {
    if (entry.kind != FolderEntry::Kind::File || entry.name == pageName) continue;
    // The office locks a page it has just saved as the document's new location; that
    // lock stays in the private folder and goes with it.
    if (entry.name.startsWith(QLatin1String(".~lock.")) && entry.name.endsWith(u'#')) continue;
    if (!FileSystem::Rename(stagingDir + u'/' + entry.name, targetDir + u'/' + entry.name)) {
      throw OfficeError(QStringLiteral("Cannot move %1 into %2.").arg(entry.name, targetDir));
    }
  }
  if (!FileSystem::Rename(m_stagingPath, m_target)) {
    throw OfficeError(QStringLiteral("Cannot write %1.").arg(m_target));
  }
}

}  // namespace tessaly
