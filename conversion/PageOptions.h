#pragma once

#include <QString>
#include <QStringList>

namespace tessaly {

/// What is written of a loaded document. Front ends take these by name, the command line
/// as options ("--sheet NAME") and a service as parameters ("sheet=NAME"), through Take.
struct PageOptions {
  /// Names or numbers of the sheets the page shows; empty: every shown sheet.
  QStringList sheets;
  /// One page per chosen sheet instead of one page for the document.
  bool splitSheets = false;
  /// No picture files, and no page refers to any.
  bool skipImages = false;

  /// The names Take knows: "sheet" (may come more than once), "split-sheets" (no value, or
  /// "true"/"false") and "images" ("files" or "skip").
  static const QStringList& Names();
  /// What the options make of a page, as one text: equal texts, equal pages.
  QString Key() const;

  /// Takes the option `name` with `value`. Returns why it cannot be taken, beginning with
  /// the option's name ("images takes ..."), or an empty text when it was taken.
  QString Take(const QString& name, const QString& value);
};

}  // namespace tessaly
