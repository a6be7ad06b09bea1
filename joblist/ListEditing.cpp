#include "joblist/ListEditing.h"

#include "core/NumberedProcedure.h"

namespace tessaly {

ListEditing::ListEditing(ListEditingView& view, Messages& messages)
    : m_view(view), m_report(messages) {}

void ListEditing::ListKeyDown(Qt::Key key) {
  if (key == Qt::Key_Delete) RemoveSelectedItem();
}

void ListEditing::ListDoubleClick() { RemoveSelectedItem(); }

// No report here: the checks keep an empty list or a missing selection from failing.
void ListEditing::RemoveSelectedItem() {
  if (m_view.IsBusy()) return;
  JobListModel& list = m_view.JobList();
  if (list.Count() == 0) return;
  const int selected = m_view.SelectedItem();
  if (selected < 1) return;
  list.RemoveAt(selected);
}

void ListEditing::ClearListClicked() {
  NumberedProcedure click(m_report, kLocation);
  // One source line: a failed look at the pointer still clears the list.
  bool busy = false;
  click.Do(100, [&] { busy = m_view.IsBusy(); });
  if (busy) return;
  click.Do(100, [&] { m_view.JobList().Clear(); });
}

}  // namespace tessaly
