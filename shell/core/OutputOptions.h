#pragma once

#include "shell/core/ErrorReport.h"
#include "shell/core/FolderPicker.h"
#include "shell/core/SettingsStore.h"

#include <QString>

namespace tessaly {

/// The output-folder controls of the main window.
class OutputOptionsView {
 public:
  virtual ~OutputOptionsView() = default;
  virtual bool Option1Selected() = 0;
  virtual bool Option2Selected() = 0;
  /// A text that differs from the current one runs the text box's change handling.
  virtual void SetText1(const QString& text) = 0;
  virtual QString Text1() = 0;
  virtual void SetFrame4Enabled(bool enabled) = 0;
};

/// Where the results go: the two options, the folder text and its "..." button. Every
/// change is stored at once.
class OutputOptions {
 public:
  static inline const QString kLocation =
      QStringLiteral("in Tessaly2021/08/31.Form1.PushButton3_Click ");

  OutputOptions(OutputOptionsView& view, SettingsStore& settings, FolderPicker& picker,
                Messages& messages);

  void Option1_Click();
  void Option2_Click();
  void Text1_Change();
  void PushButton3_Click();

 private:
  void StoreChoice();

  OutputOptionsView& m_view;
  SettingsStore& m_settings;
  FolderPicker& m_picker;
  ErrorReport m_report;
  QString m_browseFolder;
};

}  // namespace tessaly
