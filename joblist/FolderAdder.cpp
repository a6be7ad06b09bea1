/*
 * Asks for a file extension and then a folder, saving each answer to the settings, and appends
 * every matching file of the folder's tree to the job list. Each prompt runs as a numbered step
 * reporting to `m_report`, and the scanner's own failures go to that same report, so the user sees
 * one report for the whole command. The hourglass is shown only once both answers are given, and
 * it stays up through the walk and the appending.
 */
#include "joblist/FolderAdder.h"

#include "core/NumberedProcedure.h"
#include "core/SettingsKeys.h"
#include "joblist/FolderFiles.h"

namespace tessaly {

FolderAdder::FolderAdder(FolderAdderView& view, SettingsStore& settings, FolderPicker& picker,
                         Messages& messages, std::function<QString()> applicationTitle,
                         std::function<void()> yield)
    : m_view(view),
      m_settings(settings),
      m_picker(picker),
      m_messages(messages),
      m_report(messages),
      m_applicationTitle(std::move(applicationTitle)),
      m_scanner(
          [this](const FailedStep& failed) {
            m_report.Show(failed.description, failed.location, failed.step);
          },
          std::move(yield)) {}

void FolderAdder::AddFolderClicked() {
  NumberedProcedure steps(m_report, kLocation);
  QString extension;
  steps.Do(100, [&] {
    extension =
        m_messages.Prompt(m_applicationTitle(), kPrompt,
                          m_settings.GetSetting(settings::kExtension, settings::kExtensionDefault));
  });
  // An empty answer ends the command here, before the setting is saved, so an empty extension is
  // never stored.
  if (steps.If(102, [&] { return extension.isEmpty(); })) return;
  steps.Do(104, [&] { m_settings.SaveSetting(settings::kExtension, extension); });
  QString folder;
  steps.Do(106, [&] {
    folder = m_picker.BrowseForFolder(
        kPickerTitle, m_settings.GetSetting(settings::kLastFolder, settings::kLastFolderDefault));
  });
  if (steps.If(108, [&] { return folder.isEmpty(); })) return;
  QString lastFolder;
  steps.Do(333, [&] { lastFolder = folder; });
  steps.Do(334, [&] { m_settings.SaveSetting(settings::kLastFolder, lastFolder); });
  steps.Do(114, [&] { m_view.SetMousePointer(MousePointer::Hourglass); });
  // 116 to 136: the walk, then the filing. Both yield; the files found are appended at
  // once, so nothing another command adds meanwhile comes between them.
  const QStringList files =
      FilesInTree(m_scanner, steps, folder, {QStringLiteral("*.") + extension});
  // The pattern comes from the answer, for example "ods" gives "*.ods" and "*" gives "*.*". The
  // files are appended in one call and outside any numbered step.
  m_view.JobList().AddJobFiles(files);
  steps.Do(138, [&] { m_view.SetMousePointer(MousePointer::Default); });
}

}  // namespace tessaly
