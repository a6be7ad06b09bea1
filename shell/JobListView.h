#pragma once

#include <QTreeView>
#include <functional>

#include "joblist/ReorderGesture.h"

class QMimeData;

namespace tessaly {

/// The job list control: a tree view that hands the user's gestures on it to the handlers
/// its owner gives; the view itself decides nothing. Qt's drag and drop serves file drops
/// only: entries are never dragged out, and the reorder gesture runs on the plain mouse
/// events.
class JobListView : public QTreeView {
  Q_OBJECT

 public:
  struct Handlers {
    /// Whether data dragged over the list may be dropped; without an answer nothing may.
    std::function<bool(const QMimeData&)> canDrop;
    /// Data dropped on the list, after canDrop agreed.
    std::function<void(const QMimeData&)> drop;
    /// A key went down while the list has the focus.
    std::function<void(Qt::Key)> keyDown;
    /// A double-click anywhere on the list, after the list has selected what it selects.
    std::function<void()> doubleClick;
    /// Any button went down anywhere on the list.
    std::function<void()> mouseDown;
    /// A button went down on an entry, after the list selected it.
    std::function<void()> itemClick;
    /// The pointer moved over the list (with or without a button held), at `position` in
    /// the list's visible area.
    std::function<void(QPoint position)> mouseMove;
    /// Any button was released on the list.
    std::function<void()> mouseUp;
  };

  explicit JobListView(QWidget* parent = nullptr);

  void SetHandlers(Handlers handlers) { m_handlers = std::move(handlers); }

  /// The entry (1-based) at `position` in the visible area, 0 over empty space or outside.
  /// A row counts across the whole width, also right of a narrowed column.
  int ItemAt(QPoint position) const;
  /// The row's entry also right of a narrowed column, so that the list's own selection
  /// and the handlers agree on the entry under the pointer.
  QModelIndex indexAt(const QPoint& point) const override;
  /// Which band of the visible area `position` lies in.
  PointerBand BandAt(QPoint position) const;
  /// The selected entry (1-based), 0 when none is.
  int SelectedItem() const;
  /// Makes entry `index` (1-based) the current and only selected one.
  void SelectItem(int index);
  void ScrollIntoView(int index);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool CanDrop(const QMimeData* data) const;
  int RowHeight() const;

  Handlers m_handlers;
};

}  // namespace tessaly
