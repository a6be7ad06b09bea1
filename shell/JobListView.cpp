#include "shell/JobListView.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>

namespace tessaly {

JobListView::JobListView(QWidget* parent) : QTreeView(parent) {
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
}

bool JobListView::CanDrop(const QMimeData* data) const {
  return data && m_handlers.canDrop && m_handlers.canDrop(*data);
}

// Refused data shows the no-drop pointer; accepted data keeps the action the system proposed.
void JobListView::dragEnterEvent(QDragEnterEvent* event) {
  if (CanDrop(event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void JobListView::dragMoveEvent(QDragMoveEvent* event) {
  if (CanDrop(event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void JobListView::dropEvent(QDropEvent* event) {
  if (!CanDrop(event->mimeData()) || !m_handlers.drop) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  m_handlers.drop(*event->mimeData());
}

}  // namespace tessaly
