#pragma once

#include <QString>
#include <QUrl>
#include <functional>

#include "core/ErrorReport.h"
#include "core/Messages.h"
#include "core/SettingsStore.h"

namespace tessaly {

class JobListModel;

/// The example spreadsheets delivered in the Samples folder beside the program: recorded
/// once, scrambled, in the setting "Snapshot", and put into the job list on request.
class SampleFiles {
 public:
  static inline const QString kLocation =
      QStringLiteral("in Tessaly2021/08/31.Form1.PushButton9_Click ");
  static inline const QString kScrambleKey = QStringLiteral("ravelkin");
  /// Appended to the program folder; the recorded paths continue with the file name.
  static inline const QString kSamplesFolder = QStringLiteral("/Samples/");
  static inline const QString kOpenFolderQuestion = QStringLiteral(
      "Would you like this software to open the folder where these sample files are stored "
      "(so that you can view them before working with them)?");

  /// Opens a location with the desktop's opener.
  using UrlOpener = std::function<void(const QUrl&)>;

  /// `programFolder` without a trailing "/". `yield` runs once per scrambled character;
  /// without one pending events are processed.
  SampleFiles(SettingsStore& settings, Messages& messages, QString programFolder, UrlOpener openUrl,
              std::function<void()> yield = {});

  /// Records the files now in the Samples folder (none when it is missing or empty) under
  /// "Snapshot". Failures (a refused folder, an unwritable store) reach the caller.
  void RecordSampleFiles();

  /// Whether the samples must be recorded: nothing is recorded, or no recorded path lies in
  /// the Samples folder of the program as it stands now (it was recorded by another build
  /// or another installation). Failures reach the caller.
  bool RecordingNeeded();

  /// Appends the recorded files that exist and are not listed yet, then offers to open the
  /// Samples folder. Failures reach the caller.
  void LoadSampleFiles(JobListModel& list, const QString& applicationTitle);

  /// "Load Sample/Example Files": LoadSampleFiles under the command's error report.
  void LoadSamplesClicked(JobListModel& list, const QString& applicationTitle);

 private:
  SettingsStore& m_settings;
  Messages& m_messages;
  ErrorReport m_report;
  QString m_programFolder;
  UrlOpener m_openUrl;
  std::function<void()> m_yield;
};

}  // namespace tessaly
