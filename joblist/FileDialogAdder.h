#pragma once

#include <QString>

#include "core/ErrorReport.h"
#include "core/FileDialog.h"
#include "joblist/JobListModel.h"

namespace tessaly {

/// "Add ODS File(s)": the files chosen in the file dialog, appended in the dialog's order.
class FileDialogAdder {
 public:
  static inline const QString kLocation =
      QStringLiteral("in Tessaly2021/08/31.Form1.PushButton1_Click ");
  static inline const QString kTitle =
      QStringLiteral("Add File(s) - Use Ctrl & Shift to select multiple files");
  static inline const QString kFilter = QStringLiteral(
      "Calc Spreadsheets (*.ods;*.ots;*.sxc;*.stc)|*.ods;*.ots;*.sxc;*.stc|All Files (*.*)|*.*");

  FileDialogAdder(JobListModel& jobList, FileDialog& dialog, Messages& messages);

  void AddFilesClicked();

 private:
  JobListModel& m_jobList;
  FileDialog& m_dialog;
  ErrorReport m_report;
};

}  // namespace tessaly
