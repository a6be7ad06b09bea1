#include "conversion/StagedOutput.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "office/OfficeTypes.h"

namespace tessaly {

namespace {

const QString kPrefix = QStringLiteral(".tessaly-");

bool Rename(const QString& from, const QString& to) {
  return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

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

void RemoveAbandonedFolders(const QString& folder) {
  static const QRegularExpression name(QStringLiteral("^\\.tessaly-(\\d+)-\\d+$"));
  const QStringList entries =
      QDir(folder).entryList({kPrefix + u'*'}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
  for (const QString& entry : entries) {
    const auto match = name.match(entry);
    if (!match.hasMatch()) continue;
    const qint64 pid = match.captured(1).toLongLong();
    if (pid != QCoreApplication::applicationPid() && ProcessHasEnded(pid)) {
      QDir(folder + u'/' + entry).removeRecursively();
    }
  }
}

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
  if (m_prepared) QDir(QFileInfo(m_stagingPath).absolutePath()).removeRecursively();
}

void StagedOutput::Prepare() {
  const QString folder = QFileInfo(m_target).absolutePath();
  RemoveAbandonedFolders(folder);
  if (!QDir().mkpath(QFileInfo(m_stagingPath).absolutePath())) {
    throw OfficeError(QStringLiteral("Cannot write into the folder %1.").arg(folder));
  }
  m_prepared = true;
}

void StagedOutput::Commit() {
  const QFileInfo page(m_stagingPath);
  if (!page.exists()) {
    throw OfficeError(
        QStringLiteral("The office reported the document as saved, but %1 was not written.")
            .arg(m_target));
  }
  const QString targetDir = QFileInfo(m_target).absolutePath();
  const QFileInfoList entries = QDir(page.absolutePath()).entryInfoList(QDir::Files | QDir::Hidden);
  for (const QFileInfo& entry : entries) {
    if (entry.fileName() == page.fileName()) continue;
    // The office locks a page it has just saved as the document's new location; that
    // lock stays in the private folder and goes with it.
    if (entry.fileName().startsWith(QLatin1String(".~lock.")) && entry.fileName().endsWith(u'#'))
      continue;
    if (!Rename(entry.absoluteFilePath(), targetDir + u'/' + entry.fileName())) {
      throw OfficeError(QStringLiteral("Cannot move %1 into %2.").arg(entry.fileName(), targetDir));
    }
  }
  if (!Rename(page.absoluteFilePath(), m_target)) {
    throw OfficeError(QStringLiteral("Cannot write %1.").arg(m_target));
  }
}

}  // namespace tessaly
