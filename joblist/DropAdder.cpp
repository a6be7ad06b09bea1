#include "joblist/DropAdder.h"

#include <QMimeData>
#include <QUrl>

#include "core/NumberedProcedure.h"
#include "joblist/FolderFiles.h"
#include "platform/FileSystem.h"

namespace tessaly {

DropAdder::DropAdder(JobListModel& jobList, Messages& messages, std::function<void()> yield)
    : m_jobList(jobList),
      m_scannerReport(messages),
      m_scanner(
          [this](const FailedStep& failed) {
            m_scannerReport.Show(failed.description, failed.location, failed.step);
          },
          std::move(yield)) {}

QStringList DropAdder::DroppedPaths(const QMimeData& data) {
  if (!data.hasUrls()) return {};
  QStringList paths;
  for (const QUrl& url : data.urls()) {
    // Links to the web and the like are no file list, even beside local files.
    if (!url.isLocalFile() || url.toLocalFile().isEmpty()) return {};
    paths.append(url.toLocalFile());
  }
  return paths;
}

bool DropAdder::ListCanDrop(const QMimeData& data) const { return !DroppedPaths(data).isEmpty(); }

void DropAdder::ListDrop(const QMimeData& data) {
  // Taken first: the data belongs to the drag, and the walk lets other events in.
  AddPaths(DroppedPaths(data));
}

void DropAdder::AddPaths(const QStringList& paths) {
  for (const QString& path : paths) {
    try {
      if (FileSystem::IsFolder(path)) {
        AddFolder(path);
      } else {
        m_jobList.AddJobFile(path);
      }
    } catch (const std::exception&) {
      // Leaves this path out; the drop goes on with the next one.
    }
  }
}

void DropAdder::AddFolder(const QString& folder) {
  // A drop has no error report of its own: a step of a dropped folder that fails is passed
  // over without a word (the scanner still reports its own failures).
  NumberedProcedure steps([](const FailedStep&) {}, QString());
  m_jobList.AddJobFiles(FilesInTree(m_scanner, steps, folder, {QStringLiteral("*.*")}));
}

}  // namespace tessaly
