/*
 * Keeps the job list's texts in a single QStringList and maps the 1-based item numbers used by the
 * commands to 0-based model rows through RowOf. Each change is wrapped in the matching begin/end
 * calls or change signals, so that attached views stay in step with the list.
 */
#include "joblist/JobListModel.h"

#include "core/NumberedProcedure.h"

namespace tessaly {

JobListModel::JobListModel(QObject* parent) : QAbstractListModel(parent) {}

void JobListModel::AddJobFile(const QString& path) {
  // The new row is the current size, so the item lands at the end. For example, with 3 items the
  // new row is 3.
  const int row = static_cast<int>(m_texts.size());
  beginInsertRows(QModelIndex(), row, row);
  m_texts.append(path);
  endInsertRows();
}

void JobListModel::AddJobFiles(const QStringList& paths) {
  // Qt requires first <= last, so an empty list must not reach beginInsertRows, where it would
  // give the range row to row-1.
  if (paths.isEmpty()) return;
  const int row = static_cast<int>(m_texts.size());
  // For example, 3 items plus 2 paths insert rows 3 to 4.
  beginInsertRows(QModelIndex(), row, row + static_cast<int>(paths.size()) - 1);
  m_texts.append(paths);
  endInsertRows();
}

bool JobListModel::ListContains(const QString& text) const {
  return m_texts.contains(text, Qt::CaseSensitive);
}

int JobListModel::Count() const { return static_cast<int>(m_texts.size()); }

int JobListModel::RowOf(int index) const {
  // Item 1 maps to row 0. Item 0, negative numbers and Count()+1 all throw.
  if (index < 1 || index > Count()) {
    throw StepFailure(QStringLiteral("Index out of bounds"));
  }
  return index - 1;
}

QString JobListModel::TextAt(int index) const { return m_texts.at(RowOf(index)); }

void JobListModel::RemoveAt(int index) {
  const int row = RowOf(index);
  beginRemoveRows(QModelIndex(), row, row);
  m_texts.removeAt(row);
  endRemoveRows();
}

void JobListModel::Clear() {
  // An empty list would give the invalid range 0 to -1.
  if (m_texts.isEmpty()) {
    return;
  }
  beginRemoveRows(QModelIndex(), 0, Count() - 1);
  m_texts.clear();
  endRemoveRows();
}

void JobListModel::ExchangeTexts(int first, int second) {
  const int a = RowOf(first);
  const int b = RowOf(second);
  // Exchanging an item with itself changes nothing, so no signal is sent.
  if (a == b) {
    return;
  }
  m_texts.swapItemsAt(a, b);
  // Both roles are named because data() returns the text for each of them.
  const QList<int> roles{Qt::DisplayRole, Qt::ToolTipRole};
  emit dataChanged(index(a), index(a), roles);
  emit dataChanged(index(b), index(b), roles);
}

void JobListModel::SetHeaderText(const QString& text) {
  m_headerText = text;
  emit headerDataChanged(Qt::Horizontal, 0, 0);
}

int JobListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : Count();
}

QVariant JobListModel::data(const QModelIndex& index, int role) const {
  // An index from another model, or one past the end, yields an empty QVariant.
  if (!index.isValid() || index.model() != this || index.row() >= Count()) {
    return {};
  }
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
    return m_texts.at(index.row());
  }
  return {};
}

QVariant JobListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole) {
    return m_headerText;
  }
  return {};
}

Qt::ItemFlags JobListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) {
    return Qt::NoItemFlags;
  }
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

}  // namespace tessaly
