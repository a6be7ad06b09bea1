#pragma once

#include <QString>

#include "core/ErrorReport.h"
#include "core/FolderPicker.h"
#include "core/SettingsStore.h"

namespace tessaly {

/// The output-folder controls of the main window.
class OutputOptionsView {
 public:
  virtual ~OutputOptionsView() = default;
  virtual bool ChosenFolderSelected() = 0;
  virtual bool SourceFolderSelected() = 0;
  /// A text that differs from the current one runs the text box's change handling.
  virtual void SetOutputFolderText(const QString& text) = 0;
  virtual QString OutputFolderText() = 0;
  virtual void SetOutputFolderEnabled(bool enabled) = 0;
};

/// Where the results go: the two options, the folder text and its "..." button. Every
/// change is stored at once.
class OutputOptions {
 public:
  static inline const QString kLocation =
      QStringLiteral("in Tessaly2021/08/31.Form1.PushButton3_Click ");

  OutputOptions(OutputOptionsView& view, SettingsStore& settings, FolderPicker& picker,
                Messages& messages);

  void ChosenFolderOptionClicked();
  void SourceFolderOptionClicked();
  void OutputFolderTextChanged();
  void BrowseClicked();

 private:
  void StoreChoice();

  OutputOptionsView& m_view;
  SettingsStore& m_settings;
  FolderPicker& m_picker;
  ErrorReport m_report;
  QString m_browseFolder;
};

}  // namespace tessaly
