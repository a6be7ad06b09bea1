/*
 * Runs the main window's start-up as a chain of numbered steps under an error report, each step
 * calling the view, the settings store or one of the injected services. The constructor gives
 * every empty service its default before Load can use it. Load applies an optional skin and
 * pointer, sometimes opens the home page and records the sample files when needed. It then sets
 * the caption, title and list column, restores the output-folder text and options from the
 * settings, enables the folder box to match, and ends with the office check.
 */
#include "shell/Startup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include "core/NumberedProcedure.h"
#include "core/SettingsKeys.h"
#include "platform/FileSystem.h"

namespace tessaly {

namespace {

const QString kInvalidArgument = QStringLiteral("Invalid procedure call or argument");
constexpr int kTitleLimit = 40;
constexpr int kListColumnTwips = 7000;
constexpr int kHomePageDraw = 7;

}  // namespace

Startup::Startup(StartupView& view, SettingsStore& settings, Messages& messages,
                 StartupServices services)
    : m_view(view), m_settings(settings), m_report(messages), m_services(std::move(services)) {
  // The default draw lies in [0, 1), the range OccasionalHomePageVisit scales to 1..100.
  if (!m_services.random) {
    m_services.random = [] { return QRandomGenerator::global()->generateDouble(); };
  }
  if (!m_services.openUrl) m_services.openUrl = [](const QUrl&) {};
  if (!m_services.desktopLocation) m_services.desktopLocation = ExistingDesktopOrHome;
  if (!m_services.sampleRecordingNeeded) {
    // The default captures `this` and reads m_settings each time it is called, so it sees the
    // value as it stands at step 108 and again at step 128.
    m_services.sampleRecordingNeeded = [this] {
      return m_settings.GetSetting(settings::kSnapshot, settings::kSnapshotDefaultAtStartup)
          .isEmpty();
    };
  }
  if (!m_services.recordSampleFiles) m_services.recordSampleFiles = [] {};
  if (!m_services.checkOfficeInstalled) m_services.checkOfficeInstalled = [] {};
}

void Startup::Load() {
  // Every Do and If below runs under its step number, which a failure report names together with
  // kLocation.
  NumberedProcedure load(m_report, kLocation);
  const QString cursorFile = m_services.programFolder + kCursorFile;

  load.Do(100, [&] { ApplySkin(); });
  if (load.If(102, [&] { return FileSystem::PathExists(cursorFile); })) {
    load.Do(104, [&] { m_view.LoadCustomPointer(cursorFile); });
  }
  load.Do(106, [&] { OccasionalHomePageVisit(); });
  const auto recordingNeeded = [&] { return m_services.sampleRecordingNeeded(); };
  // Step 128 asks again after step 108 may have recorded, so a second recording runs only when the
  // first left recording still needed.
  if (load.If(108, recordingNeeded)) load.Do(108, [&] { m_services.recordSampleFiles(); });
  if (load.If(128, recordingNeeded)) load.Do(128, [&] { m_services.recordSampleFiles(); });
  load.Do(130, [&] { m_view.SetCaption(config::kProductName); });
  load.Do(130, [&] { m_view.SetApplicationIcon(); });
  load.Do(130, [&] { SetApplicationTitle(); });
  load.Do(132, [&] { m_view.AddListColumn(QStringLiteral("ODS File(s)")); });
  load.Do(134, [&] { m_view.SetListColumnWidth(kListColumnTwips); });
  // The desktop default is computed on every start, also when "Text1" is stored.
  load.Do(136, [&] {
    // The default is computed before the lookup, so a failing DesktopFolder fails step 136 even
    // when a value is stored; a text that differs from the box's runs its change handling.
    m_view.SetOutputFolderText(m_settings.GetSetting(settings::kText1, DesktopFolder()));
  });
  load.Do(138, [&] {
    m_view.SetChosenFolderOption(
        ToBoolean(m_settings.GetSetting(settings::kOption1, settings::kOption1Default)));
  });
  load.Do(140, [&] {
    m_view.SetSourceFolderOption(
        ToBoolean(m_settings.GetSetting(settings::kOption2, settings::kOption2Default)));
  });
  // Read back from the view after step 138, so the enabled state follows the option the view
  // actually holds.
  if (load.If(142, [&] { return m_view.ChosenFolderSelected(); })) {
    load.Do(144, [&] { m_view.SetOutputFolderEnabled(true); });
  } else {
    load.Do(146, [&] { m_view.SetOutputFolderEnabled(false); });
  }
  load.Do(148, [&] { m_services.checkOfficeInstalled(); });
}

void Startup::ApplySkin() {
  const QString skinFile = m_services.programFolder + kSkinFile;
  if (!QFileInfo(skinFile).isFile()) return;
  // Switched before the file is opened, so a skin that cannot be read still leaves the button-face
  // backgrounds in place.
  m_view.UseButtonFaceBackgrounds();
  QFile file(skinFile);
  if (!file.open(QIODevice::ReadOnly)) {
    throw StepFailure(
        QStringLiteral("The skin %1 cannot be read: %2").arg(skinFile, file.errorString()));
  }
  m_view.ApplySkinStyleSheet(QString::fromUtf8(file.readAll()));
}

void Startup::OccasionalHomePageVisit() {
  if (m_services.homePage.isEmpty()) return;
  // Scales [0, 1) to 1..100: for example 0.065 gives 6 + 1 = 7, so the page opens for one draw in
  // a hundred.
  const int draw = static_cast<int>(m_services.random() * 100) + 1;
  if (draw == kHomePageDraw) m_services.openUrl(QUrl(m_services.homePage));
}

QString Startup::TitleFromProductName(const QString& productName) {
  QString title = productName;
  // Cuts at least once, even when the name is already short: "A B C" becomes "A B". A name without
  // a space, or one that runs out of spaces while still above 40 characters, throws.
  do {
    const qsizetype lastSpace = title.lastIndexOf(QLatin1Char(' '));
    if (lastSpace < 0) throw StepFailure(kInvalidArgument);
    title.truncate(lastSpace);
  } while (title.size() > kTitleLimit);
  return title;
}

void Startup::SetApplicationTitle() {
  m_applicationTitle = TitleFromProductName(m_services.productDisplayName);
}

// A desktop folder that does not exist would stop the first run with default settings at
// "Folder does not exist"; the home folder always does.
QString Startup::ExistingDesktopOrHome() {
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (!desktop.isEmpty() && FileSystem::IsFolder(desktop)) return desktop;
  return QDir::homePath();
}

QString Startup::DesktopFolder() const {
  const QString location = m_services.desktopLocation();
  // An empty location throws instead of yielding a bare "/" as the output folder.
  if (location.isEmpty()) throw StepFailure(kInvalidArgument);
  return location + QLatin1Char('/');
}

}  // namespace tessaly
