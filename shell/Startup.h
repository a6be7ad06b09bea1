#pragma once

#include <QString>
#include <QUrl>
#include <functional>

#include "core/ErrorReport.h"
#include "core/ProductConfig.h"
#include "core/SettingsStore.h"

namespace tessaly {

/// What start-up sets on the main window.
class StartupView {
 public:
  virtual ~StartupView() = default;
  /// The window, its frames and its option buttons take the colour of button faces.
  virtual void UseButtonFaceBackgrounds() = 0;
  /// Skins the window with the content of a skin file.
  virtual void ApplySkinStyleSheet(const QString& skin) = 0;
  /// Makes the image in `path` the window's custom pointer. Throws StepFailure when it
  /// cannot be loaded.
  virtual void LoadCustomPointer(const QString& path) = 0;
  virtual void SetCaption(const QString& caption) = 0;
  virtual void SetApplicationIcon() = 0;
  virtual void AddListColumn(const QString& headerText) = 0;
  virtual void SetListColumnWidth(int twips) = 0;
  /// A text that differs from the current one runs the text box's change handling.
  virtual void SetOutputFolderText(const QString& text) = 0;
  /// Selecting an option that was not selected runs its click handling.
  virtual void SetChosenFolderOption(bool selected) = 0;
  virtual void SetSourceFolderOption(bool selected) = 0;
  virtual bool ChosenFolderSelected() = 0;
  virtual void SetOutputFolderEnabled(bool enabled) = 0;
};

/// What start-up reaches beyond the window. Empty functions take the defaults noted.
struct StartupServices {
  /// The folder of the program's data (platform/DataFolder); the skin and cursor files
  /// are looked for there.
  QString programFolder{};
  QString productDisplayName = config::kProductDisplayName;
  /// Opened now and then at start-up; empty: never.
  QString homePage = config::kHomePage;
  /// A value in [0, 1); default: the system's random generator.
  std::function<double()> random{};
  /// Opens a web address with the desktop's opener; default: nothing is opened.
  std::function<void(const QUrl&)> openUrl{};
  /// The user's desktop folder, "" when unknown; default: the folder the desktop names
  /// for it (its user directories) when that exists, else the home folder.
  std::function<QString()> desktopLocation{};
  /// Whether the sample files must be recorded; default: when "Snapshot" is empty.
  std::function<bool()> sampleRecordingNeeded{};
  /// Records the sample files; default: nothing.
  std::function<void()> recordSampleFiles{};
  /// The office check that ends start-up; ends the program when the office is out of
  /// reach. Default: nothing.
  std::function<void()> checkOfficeInstalled{};
};

/// The main window's start-up, `Load`, with its numbered steps and error report.
class Startup {
 public:
  static inline const QString kLocation = QStringLiteral("in Tessaly2021/08/31.Form1.Form_Load ");
  static inline const QString kCursorFile = QStringLiteral("/HAND-M.CUR");
  static inline const QString kSkinFile = QStringLiteral("/x/o.cjs");

  Startup(StartupView& view, SettingsStore& settings, Messages& messages, StartupServices services);

  void Load();

  void ApplySkin();
  void OccasionalHomePageVisit();
  void SetApplicationTitle();
  /// The desktop folder followed by "/". Throws StepFailure when it is unknown.
  QString DesktopFolder() const;
  /// The desktop folder the desktop names, when it exists; else the home folder.
  static QString ExistingDesktopOrHome();

  /// The caption of message boxes opened without a title of their own.
  const QString& ApplicationTitle() const { return m_applicationTitle; }
  /// The product name cut before its last space, again while longer than 40 characters.
  /// Throws StepFailure when a cut finds no space.
  static QString TitleFromProductName(const QString& productName);

 private:
  StartupView& m_view;
  SettingsStore& m_settings;
  ErrorReport m_report;
  StartupServices m_services;
  QString m_applicationTitle = config::kProductName;
};

}  // namespace tessaly
