#include "platform/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tessaly {

const QString DataFolder::kFromProgramFolder = QStringLiteral(TESSALY_DATA_FROM_PROGRAM);

namespace {

const QString kSamples = QStringLiteral("Samples");
// Beside the copy, not in it: the window lists every file of the Samples folder.
const QString kStampFile = QStringLiteral("Samples.installed");

// What identifies the installed samples as they are now: names, sizes and times.
QByteArray InstalledStamp(const QDir& installed) {
  QByteArray stamp;
  for (const QFileInfo& file : installed.entryInfoList(QDir::Files, QDir::Name)) {
    stamp += file.fileName().toUtf8() + '\t' + QByteArray::number(file.size()) + '\t' +
             QByteArray::number(file.lastModified().toMSecsSinceEpoch()) + '\n';
  }
  return stamp;
}

bool CopyOver(const QString& from, const QString& to) {
  if (QFileInfo::exists(to) && !QFile::remove(to)) return false;
  if (!QFile::copy(from, to)) return false;
  // The installed file may be read-only; the user's copy is theirs to change.
  return QFile::setPermissions(to, QFile::permissions(to) | QFile::ReadOwner | QFile::WriteOwner);
}

}  // namespace

DataFolder::Location DataFolder::Locate(const QString& programFile) {
  const QFileInfo program(programFile);
  const QString resolved = program.canonicalFilePath();
  const QString programFolder =
      QFileInfo(resolved.isEmpty() ? programFile : resolved).absolutePath();
  const QString installed = QDir::cleanPath(programFolder + u'/' + kFromProgramFolder);
  if (QFileInfo(installed).isDir()) return {installed, true};
  return {programFolder, false};
}

QString DataFolder::SamplesHome(const Location& data, const QString& userFolder) {
  if (!data.installed || userFolder.isEmpty()) return data.folder;
  const QDir installed(data.folder + u'/' + kSamples);
  const QDir copy(userFolder + u'/' + kSamples);
  if (!copy.mkpath(QStringLiteral("."))) return data.folder;

  const QByteArray stamp = InstalledStamp(installed);
  QFile stampFile(userFolder + u'/' + kStampFile);
  const bool changed = !stampFile.open(QIODevice::ReadOnly) || stampFile.readAll() != stamp;
  stampFile.close();

  for (const QString& name : installed.entryList(QDir::Files, QDir::Name)) {
    const QString target = copy.filePath(name);
    if ((changed || !QFileInfo::exists(target)) && !CopyOver(installed.filePath(name), target)) {
      return data.folder;
    }
  }
  if (changed) {
    // Without the stamp the next start copies again; the copies made now are good.
    QSaveFile newStamp(stampFile.fileName());
    if (newStamp.open(QIODevice::WriteOnly) && newStamp.write(stamp) == stamp.size())
      newStamp.commit();
  }
  return userFolder;
}

}  // namespace tessaly
