#pragma once

#include <QPersistentModelIndex>

#include "joblist/JobListModel.h"

namespace tessaly {

/// Where the pointer stands in the list's visible area when an entry has moved: in the
/// top band the list shows the entry above, in the bottom band the entry below.
enum class PointerBand { Top, Middle, Bottom };

/// What the reorder gesture reads from and does to the job list control.
class ReorderGestureView {
 public:
  virtual ~ReorderGestureView() = default;
  virtual JobListModel& JobList() = 0;
  /// The list's selected item (1-based), 0 when none is selected.
  virtual int SelectedItem() = 0;
  /// Makes item `index` (1-based) the one selected item.
  virtual void SelectItem(int index) = 0;
  /// Scrolls the list until item `index` (1-based) is in view.
  virtual void ScrollIntoView(int index) = 0;
  /// Shows the drag image over the list while an entry is held; a missing or unreadable
  /// image shows an ordinary pointer.
  virtual void ShowDragPointer() = 0;
  /// Shows the arrow over the list.
  virtual void ShowArrowPointer() = 0;
};

/// Reordering the job list by dragging: a press on an entry picks it up, and each move
/// over another entry exchanges the two texts, so the held text travels one place per
/// move. Entries with the same text never pass each other. The gesture ignores the busy
/// state: a run reads each entry when it reaches it.
class ReorderGesture {
 public:
  explicit ReorderGesture(ReorderGestureView& view);

  /// Any button went down anywhere on the list.
  void ListMouseDown();
  /// An entry was pressed; by now the list has selected it.
  void ListItemClick();
  /// The pointer moved over the list. `hitItem` is the entry under it (1-based), 0 over
  /// empty space.
  void ListMouseMove(int hitItem, PointerBand band);
  /// Any button was released on the list.
  void ListMouseUp();

 private:
  ReorderGestureView& m_view;
  bool m_listMouseDown = false;
  // Persistent, so the held entry follows removals above it and turns invalid when it is
  // removed itself.
  QPersistentModelIndex m_dragItem;
  QPersistentModelIndex m_hitItem;
};

}  // namespace tessaly
