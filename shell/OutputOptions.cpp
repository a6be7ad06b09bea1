/*
 * Keeps the output-folder controls and their stored settings in step. Each option click writes the
 * state of both options and enables the folder text only while the chosen-folder option is
 * selected. Each text change writes the text. The browse button reads the last browsed folder from
 * the settings, opens the picker there, and on a non-empty choice stores that folder and puts it
 * in the folder text with a trailing slash.
 */
#include "shell/OutputOptions.h"

#include "core/NumberedProcedure.h"
#include "core/SettingsKeys.h"

namespace tessaly {

namespace {

// These handlers carry no error report: a setting that cannot be written is given up,
// and the control keeps the state the user gave it.
void SaveIgnoringFailure(SettingsStore& settings, const QString& key, const QString& text) {
  try {
    settings.SaveSetting(key, text);
  } catch (const StepFailure&) {
  }
}

}  // namespace

OutputOptions::OutputOptions(OutputOptionsView& view, SettingsStore& settings, FolderPicker& picker,
                             Messages& messages)
    : m_view(view), m_settings(settings), m_picker(picker), m_report(messages) {}

void OutputOptions::ChosenFolderOptionClicked() { StoreChoice(); }

void OutputOptions::SourceFolderOptionClicked() { StoreChoice(); }

void OutputOptions::StoreChoice() {
  SaveIgnoringFailure(m_settings, settings::kOption1, BooleanText(m_view.ChosenFolderSelected()));
  SaveIgnoringFailure(m_settings, settings::kOption2, BooleanText(m_view.SourceFolderSelected()));
  // Selecting the source-folder option therefore greys out the folder text, and selecting the
  // chosen-folder option makes it editable again.
  m_view.SetOutputFolderEnabled(m_view.ChosenFolderSelected());
}

void OutputOptions::OutputFolderTextChanged() {
  SaveIgnoringFailure(m_settings, settings::kText1, m_view.OutputFolderText());
}

void OutputOptions::BrowseClicked() {
  NumberedProcedure browse(m_report, kLocation);
  QString chosen;
  browse.Do(100, [&] {
    m_browseFolder =
        m_settings.GetSetting(settings::kLastFolderDot, settings::kLastFolderDotDefault);
  });
  browse.Do(100, [&] {
    chosen = m_picker.BrowseForFolder(QStringLiteral("Please select folder:"), m_browseFolder);
  });
  // An empty answer, such as from a cancelled dialog, leaves the stored folder and the folder text
  // as they are.
  if (browse.If(102, [&] { return chosen.isEmpty(); })) return;
  browse.Do(104, [&] { m_browseFolder = chosen; });
  browse.Do(104, [&] { m_settings.SaveSetting(settings::kLastFolderDot, m_browseFolder); });
  // For example, /home/u/out is shown as /home/u/out/, while the root / already ends in a slash
  // and is shown unchanged. A text that differs from the current one runs the change handling,
  // which stores it.
  if (browse.If(104, [&] { return !m_browseFolder.endsWith(QLatin1Char('/')); })) {
    browse.Do(106, [&] { m_view.SetOutputFolderText(m_browseFolder + QLatin1Char('/')); });
  } else {
    browse.Do(108, [&] { m_view.SetOutputFolderText(m_browseFolder); });
  }
}

}  // namespace tessaly
