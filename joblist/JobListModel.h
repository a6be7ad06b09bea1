#pragma once

#include <QAbstractListModel>
#include <QStringList>

namespace tessaly {

/// The job list: one item per source file, whose text is the file's path. Items are
/// numbered from 1 in display order, always appended at the end, and may repeat.
/// A single column, shown with a settable header text.
class JobListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit JobListModel(QObject* parent = nullptr);

  /// Appends one item with the text `path`, as given.
  void AddJobFile(const QString& path);
  /// Appends one item per path, in order, as one change of the list.
  void AddJobFiles(const QStringList& paths);
  /// True when some item's text equals `text` exactly (letter case included).
  bool ListContains(const QString& text) const;
  int Count() const;
  /// The text of item `index` (1-based). Throws StepFailure when there is no such item.
  QString TextAt(int index) const;
  /// Removes item `index` (1-based). Throws StepFailure when there is no such item.
  void RemoveAt(int index);
  void Clear();
  /// Swaps the texts of items `first` and `second` (1-based). Throws StepFailure when
  /// either item does not exist.
  void ExchangeTexts(int first, int second);

  void SetHeaderText(const QString& text);
  QString HeaderText() const { return m_headerText; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  // The 0-based row of a 1-based item number; throws when there is no such item.
  int RowOf(int index) const;

  QStringList m_texts;
  QString m_headerText;
};

}  // namespace tessaly
