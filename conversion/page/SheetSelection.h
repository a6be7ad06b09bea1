#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "office/OfficeTypes.h"

namespace tessaly {

/// Which sheets of a document go into its page(s), and what the pages are called.
class SheetSelection {
 public:
  /// The shown sheets that `wanted` names, in the document's order, each once; all shown
  /// sheets when `wanted` is empty. An entry is a sheet's name (exact, else ignoring case)
  /// or, when no sheet has that name, a number counting from 1 among the shown sheets.
  /// Raises OfficeError, naming the sheets the document has, when an entry matches no
  /// shown sheet.
  static QStringList Choose(const std::vector<SheetInfo>& sheets, const QStringList& wanted);

  /// The page of each sheet when a document is split: "DIR/BASE.html" becomes
  /// "DIR/BASE-SHEET.html", the sheet's name made safe for a file name and cut so that the
  /// page's name, and those of its pictures, fit in the 255 bytes a file name may have
  /// (the page's in 233), and names that would be the
  /// same (ignoring case) numbered "-2", "-3", ... in the sheets' order. Raises OfficeError
  /// when BASE leaves no room for a sheet's name.
  static QStringList PagePaths(const QString& output, const QStringList& sheetNames);

  /// A sheet name as part of a file name: no separators, wildcards, quotes, control
  /// characters or leading dot, at most 100 characters, never empty.
  static QString SafeFileNamePart(const QString& sheetName);
};

}  // namespace tessaly
