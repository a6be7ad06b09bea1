#pragma once

#include <QtCore/qnamespace.h>

#include <QString>

#include "core/ErrorReport.h"
#include "core/Messages.h"
#include "joblist/JobListModel.h"

namespace tessaly {

/// What the list-editing commands read from the main window.
class ListEditingView {
 public:
  virtual ~ListEditingView() = default;
  virtual JobListModel& JobList() = 0;
  /// Whether the window shows the hourglass, its busy sign.
  virtual bool IsBusy() = 0;
  /// The list's selected item (1-based), 0 when none is selected.
  virtual int SelectedItem() = 0;
};

/// Removing entries from the job list: the Delete key and a double-click remove the
/// selected entry, "Clear List" removes them all. None of them asks, and none of them
/// touches the list while the window is busy, so a run or a folder walk that yields to
/// the window finds the list as it left it.
class ListEditing {
 public:
  static inline const QString kLocation =
      QStringLiteral("in Tessaly2021/08/31.Form1.PushButton8_Click ");

  ListEditing(ListEditingView& view, Messages& messages);

  /// A key went down on the list: Delete, whatever modifiers are held, removes the
  /// selected entry; every other key is ignored.
  void ListKeyDown(Qt::Key key);
  void ListDoubleClick();
  /// "Clear List".
  void ClearListClicked();

 private:
  void RemoveSelectedItem();

  ListEditingView& m_view;
  ErrorReport m_report;
};

}  // namespace tessaly
