#include "joblist/FileDialogAdder.h"

#include "core/NumberedProcedure.h"
#include "platform/PathText.h"

namespace tessaly {

namespace {

// The folder as a multiple selection names it: without a trailing "/", unless it is the root.
QString SelectionFolderOf(const QString& path) {
  QString folder = FolderOf(path);
  if (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
  return folder;
}

}  // namespace

FileDialogAdder::FileDialogAdder(JobListModel& jobList, FileDialog& dialog, Messages& messages)
    : m_jobList(jobList), m_dialog(dialog), m_report(messages) {}

void FileDialogAdder::AddFilesClicked() {
  NumberedProcedure steps(m_report, kLocation);
  QStringList answer;
  steps.Do(104, [&] { answer.clear(); });
  // 106 to 110: the dialog takes its title and filter with the call that shows it.
  steps.Do(112, [&] { answer = m_dialog.GetOpenFileNames(kTitle, kFilter); });
  if (steps.If(114, [&] { return answer.isEmpty(); })) return;
  // 116: the answer already comes as one full path per chosen file.
  QString path;
  if (steps.If(118, [&] { return answer.size() == 1; })) {
    steps.Do(120, [&] { path = answer.at(0); });
    steps.Do(122, [&] { m_jobList.AddJobFile(path); });
    return;
  }
  // 124 to 134: several files, each named after the dialog's folder.
  for (const QString& chosen : std::as_const(answer)) {
    steps.Do(136, [&] { path = SelectionFolderOf(chosen) + u'/' + FileNameOf(chosen); });
    steps.Do(138, [&] { path = CollapseRepeatedSeparators(path); });
    steps.Do(140, [&] { m_jobList.AddJobFile(path); });
  }  // 142
}

}  // namespace tessaly
