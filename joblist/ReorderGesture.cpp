#include "joblist/ReorderGesture.h"

namespace tessaly {

namespace {

// The 1-based item of a list entry; 0 for an entry that has left the list.
int ItemOf(const QPersistentModelIndex& entry) { return entry.isValid() ? entry.row() + 1 : 0; }

}  // namespace

ReorderGesture::ReorderGesture(ReorderGestureView& view) : m_view(view) {}

void ReorderGesture::ListMouseDown() { m_listMouseDown = true; }

void ReorderGesture::ListItemClick() {
  m_view.ShowDragPointer();
  JobListModel& list = m_view.JobList();
  const int selected = m_view.SelectedItem();
  m_dragItem =
      selected > 0 ? QPersistentModelIndex(list.index(selected - 1)) : QPersistentModelIndex();
}

void ReorderGesture::ListMouseMove(int hitItem, PointerBand band) {
  if (!m_listMouseDown) return;
  JobListModel& list = m_view.JobList();
  m_hitItem = hitItem >= 1 && hitItem <= list.Count()
                  ? QPersistentModelIndex(list.index(hitItem - 1))
                  : QPersistentModelIndex();
  const int hit = ItemOf(m_hitItem);
  const int held = ItemOf(m_dragItem);
  // Comparing the texts, not the places, keeps identical entries from passing each other.
  if (hit > 0 && held > 0 && list.TextAt(hit) != list.TextAt(held)) {
    list.ExchangeTexts(held, hit);
    m_view.SelectItem(hit);
    m_dragItem = m_hitItem;
    if (band == PointerBand::Top) {
      if (hit > 1) m_view.ScrollIntoView(hit - 1);
    } else if (band == PointerBand::Bottom) {
      if (list.Count() >= hit + 1) m_view.ScrollIntoView(hit + 1);
    }
  }
  m_hitItem = QPersistentModelIndex();
}

void ReorderGesture::ListMouseUp() {
  m_listMouseDown = false;
  m_view.ShowArrowPointer();
}

}  // namespace tessaly
