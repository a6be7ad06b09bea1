/*
 * Records the sample files beside the program in the settings and later adds them to the job list.
 * RecordSampleFiles lists the program's samples folder, joins the paths with a separator and
 * stores them scrambled. RecordingNeeded unscrambles that record and asks for a new one when it is
 * empty or names no file in the current samples folder. LoadSampleFiles adds each recorded path
 * that still exists and is not yet listed, then offers to open the folder.
 */
#include "shell/SampleFiles.h"

#include <QFile>
#include <algorithm>

#include "core/NumberedProcedure.h"
#include "core/SettingsKeys.h"
#include "joblist/FolderScanner.h"
#include "joblist/JobListModel.h"
#include "platform/FileSystem.h"
#include "platform/PathText.h"
#include "shell/Scramble.h"

namespace tessaly {

namespace {

const QChar kSeparator = u'|';

// The scrambling works on single-byte codes, so paths travel as the bytes the file system
// knows them by, one character per byte.
QString ToByteCodes(const QString& text) { return QString::fromLatin1(QFile::encodeName(text)); }
QString FromByteCodes(const QString& codes) { return QFile::decodeName(codes.toLatin1()); }

}  // namespace

SampleFiles::SampleFiles(SettingsStore& settings, Messages& messages, QString programFolder,
                         UrlOpener openUrl, std::function<void()> yield)
    : m_settings(settings),
      m_messages(messages),
      m_report(messages),
      m_programFolder(std::move(programFolder)),
      m_openUrl(std::move(openUrl)),
      m_yield(std::move(yield)) {
  // With no opener given, answering Yes to the folder question does nothing instead of calling an
  // empty function.
  if (!m_openUrl) m_openUrl = [](const QUrl&) {};
}

void SampleFiles::RecordSampleFiles() {
  const QString folder = m_programFolder + kSamplesFolder;
  QStringList paths;
  for (const QString& name : FolderScanner::ListFolderFiles(folder, QStringLiteral("*.*"))) {
    paths.append(folder + name);
  }
  const QString recorded = paths.join(kSeparator);
  m_settings.SaveSetting(settings::kSnapshot,
                         Scramble::ScrambleText(ToByteCodes(recorded), kScrambleKey, m_yield));
}

bool SampleFiles::RecordingNeeded() {
  const QString stored =
      m_settings.GetSetting(settings::kSnapshot, settings::kSnapshotDefaultAtStartup);
  // An empty stored text asks for a recording.
  if (stored.isEmpty()) return true;
  // Without this, a program that moved would add no sample ever again.
  const QString folder = m_programFolder + kSamplesFolder;
  const QStringList recorded =
      FromByteCodes(Scramble::UnscrambleText(stored, kScrambleKey, m_yield)).split(kSeparator);
  // If the program moved from /opt/a to /opt/b, every recorded path lies under /opt/a, none
  // matches the new folder, and a recording is needed again.
  return std::none_of(recorded.begin(), recorded.end(),
                      [&folder](const QString& path) { return FolderOf(path) == folder; });
}

void SampleFiles::LoadSampleFiles(JobListModel& list, const QString& applicationTitle) {
  const QString stored =
      m_settings.GetSetting(settings::kSnapshot, settings::kSnapshotDefaultForSamples);
  const QString recorded = FromByteCodes(Scramble::UnscrambleText(stored, kScrambleKey, m_yield));
  for (const QString& path : recorded.split(kSeparator)) {
    // Files removed since the recording are skipped, and listed paths are not added twice, so a
    // second click adds nothing.
    if (FileSystem::PathExists(path) && !list.ListContains(path)) list.AddJobFile(path);
  }
  // Asked also when nothing was added, so the user always finds the folder.
  const MessageAnswer answer = m_messages.Show(applicationTitle, kOpenFolderQuestion,
                                               MessageButtons::YesNo, MessageIcon::None);
  if (answer == MessageAnswer::Yes) {
    m_openUrl(QUrl::fromLocalFile(m_programFolder + kSamplesFolder));
  }
}

void SampleFiles::LoadSamplesClicked(JobListModel& list, const QString& applicationTitle) {
  NumberedProcedure click(m_report, kLocation);
  click.Do(100, [&] { LoadSampleFiles(list, applicationTitle); });
}

}  // namespace tessaly
