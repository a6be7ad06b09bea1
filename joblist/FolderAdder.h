#pragma once

#include <QString>
#include <functional>

#include "core/ErrorReport.h"
#include "core/FolderPicker.h"
#include "core/Messages.h"
#include "core/MousePointer.h"
#include "core/SettingsStore.h"
#include "joblist/FolderScanner.h"
#include "joblist/JobListModel.h"

namespace tessaly {

/// What the folder command reads from and writes to the main window.
class FolderAdderView {
 public:
  virtual ~FolderAdderView() = default;
  virtual JobListModel& JobList() = 0;
  /// The hourglass is the window's busy sign.
  virtual void SetMousePointer(MousePointer pointer) = 0;
};

/// "Add All File(s) In Folder": asks for an extension and a folder, then appends every
/// file of the folder's tree with that extension. Remembers both in the settings.
class FolderAdder {
 public:
  static inline const QString kLocation =
      QStringLiteral("in Tessaly2021/08/31.Form1.PushButton4_Click ");
  static inline const QString kPrompt = QStringLiteral(
      "Enter file extension to load:\r\r(* for all files, txt for all txt files, doc for all doc "
      "files, etc.)");
  static inline const QString kPickerTitle = QStringLiteral("Please select folder:");

  /// `yield` runs at the walk's yield points; without one the walk handles pending events
  /// there (at most every 5 ms).
  FolderAdder(FolderAdderView& view, SettingsStore& settings, FolderPicker& picker,
              Messages& messages, std::function<QString()> applicationTitle,
              std::function<void()> yield = {});

  void AddFolderClicked();

 private:
  FolderAdderView& m_view;
  SettingsStore& m_settings;
  FolderPicker& m_picker;
  Messages& m_messages;
  ErrorReport m_report;
  std::function<QString()> m_applicationTitle;
  FolderScanner m_scanner;
};

}  // namespace tessaly
