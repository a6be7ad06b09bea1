#pragma once

#include <QTreeView>
#include <functional>

class QMimeData;

namespace tessaly {

/// The job list control: a tree view that hands the user's gestures on it to the handlers
/// its owner gives; the view itself decides nothing.
class JobListView : public QTreeView {
  Q_OBJECT

 public:
  struct Handlers {
    /// Whether data dragged over the list may be dropped; without an answer nothing may.
    std::function<bool(const QMimeData&)> canDrop;
    /// Data dropped on the list, after canDrop agreed.
    std::function<void(const QMimeData&)> drop;
  };

  explicit JobListView(QWidget* parent = nullptr);

  void SetHandlers(Handlers handlers) { m_handlers = std::move(handlers); }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  bool CanDrop(const QMimeData* data) const;

  Handlers m_handlers;
};

}  // namespace tessaly
