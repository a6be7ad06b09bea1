#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

namespace tessaly {

/// A cell holding a formula in the document's own notation (for example
/// "of:=SUM([.A1:.A3])") and the value a reader shows before recalculating.
struct Formula {
  QString expression;
  QVariant cachedValue;

  operator QVariant() const { return QVariant::fromValue(*this); }
};

/// One sheet of a fixture. Cells: QString becomes text, int/double a number, bool a
/// boolean, QDate a date shown as YYYY-MM-DD, Formula a formula, an empty QVariant an
/// empty cell. Rows may have different lengths.
struct Sheet {
  QString name;
  QList<QList<QVariant>> rows;
};

/// Writes a real spreadsheet document (.ods) without the office, so tests can make
/// fixtures of any shape. Returns false and sets `error` when a cell cannot be written
/// or the file cannot be saved.
bool WriteOds(const QString& path, const QList<Sheet>& sheets, QString* error = nullptr);

}  // namespace tessaly

Q_DECLARE_METATYPE(tessaly::Formula)
