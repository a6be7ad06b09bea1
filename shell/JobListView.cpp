#include "shell/JobListView.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>

namespace tessaly {

JobListView::JobListView(QWidget* parent) : QTreeView(parent) {
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDragEnabled(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Moves without a button held reach the list too: they reset the window's pointer.
  viewport()->setMouseTracking(true);
}

namespace {

// The list only records the paths; the files stay where they are. So a drop is taken as a
// copy (or as a link where the source offers nothing else), never as a move, after which a
// file manager may delete the originals. Answers whether the drop is taken.
bool AcceptAsCopy(QDropEvent* event) {
  const Qt::DropActions possible = event->possibleActions();
  if (possible & Qt::CopyAction) {
    event->setDropAction(Qt::CopyAction);
  } else if (possible & Qt::LinkAction) {
    event->setDropAction(Qt::LinkAction);
  } else {
    event->ignore();
    return false;
  }
  event->accept();
  return true;
}

}  // namespace

bool JobListView::CanDrop(const QMimeData* data) const {
  return data && m_handlers.canDrop && m_handlers.canDrop(*data);
}

// Refused data shows the no-drop pointer.
void JobListView::dragEnterEvent(QDragEnterEvent* event) {
  if (!CanDrop(event->mimeData())) {
    event->ignore();
    return;
  }
  AcceptAsCopy(event);
}

void JobListView::dragMoveEvent(QDragMoveEvent* event) {
  if (!CanDrop(event->mimeData())) {
    event->ignore();
    return;
  }
  AcceptAsCopy(event);
}

void JobListView::dropEvent(QDropEvent* event) {
  if (!CanDrop(event->mimeData()) || !m_handlers.drop) {
    event->ignore();
    return;
  }
  if (AcceptAsCopy(event)) m_handlers.drop(*event->mimeData());
}

void JobListView::keyPressEvent(QKeyEvent* event) {
  if (m_handlers.keyDown) m_handlers.keyDown(static_cast<Qt::Key>(event->key()));
  QTreeView::keyPressEvent(event);
}

void JobListView::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeView::mouseDoubleClickEvent(event);
  if (m_handlers.doubleClick) m_handlers.doubleClick();
}

void JobListView::mousePressEvent(QMouseEvent* event) {
  if (m_handlers.mouseDown) m_handlers.mouseDown();
  QTreeView::mousePressEvent(event);
  if (ItemAt(event->position().toPoint()) > 0 && m_handlers.itemClick) m_handlers.itemClick();
}

void JobListView::mouseMoveEvent(QMouseEvent* event) {
  if (m_handlers.mouseMove) m_handlers.mouseMove(event->position().toPoint());
  // With a button held the list would select what the pointer passes over; the reorder
  // gesture alone decides the selection then.
  if (event->buttons() == Qt::NoButton) QTreeView::mouseMoveEvent(event);
}

void JobListView::mouseReleaseEvent(QMouseEvent* event) {
  QTreeView::mouseReleaseEvent(event);
  if (m_handlers.mouseUp) m_handlers.mouseUp();
}

int JobListView::ItemAt(QPoint position) const {
  if (!viewport()->rect().contains(position)) return 0;
  const QModelIndex index = indexAt(position);
  return index.isValid() ? index.row() + 1 : 0;
}

// Qt hits an entry only inside its column. Right of a narrowed column a press would then
// select nothing while the handlers saw the row's entry, and a double-click there removed the
// entry selected before; the row's entry is the one under the pointer for both.
QModelIndex JobListView::indexAt(const QPoint& point) const {
  const QModelIndex hit = QTreeView::indexAt(point);
  if (hit.isValid() || header()->count() == 0) return hit;
  const int end = header()->sectionViewportPosition(0) + header()->sectionSize(0);
  if (point.x() < end || !viewport()->rect().contains(point)) return hit;
  return QTreeView::indexAt(QPoint(end - 1, point.y()));
}

int JobListView::RowHeight() const {
  const int height = model() && model()->rowCount() > 0 ? rowHeight(model()->index(0, 0)) : 0;
  return height > 0 ? height : fontMetrics().height();
}

// The bands are one row high at the top and the bottom of the visible area, so the entry
// beyond the edge comes into view exactly when the held entry reaches the edge row; they
// follow the list wherever the window stands on the screen.
PointerBand JobListView::BandAt(QPoint position) const {
  const int band = RowHeight();
  if (position.y() < band) return PointerBand::Top;
  if (position.y() >= viewport()->height() - band) return PointerBand::Bottom;
  return PointerBand::Middle;
}

int JobListView::SelectedItem() const {
  const QModelIndex current = currentIndex();
  if (!current.isValid() || !selectionModel()->isSelected(current)) return 0;
  return current.row() + 1;
}

void JobListView::SelectItem(int index) { setCurrentIndex(model()->index(index - 1, 0)); }

void JobListView::ScrollIntoView(int index) {
  scrollTo(model()->index(index - 1, 0), QAbstractItemView::EnsureVisible);
}

}  // namespace tessaly
