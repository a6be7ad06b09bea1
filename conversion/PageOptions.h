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
  /// The pictures inside the page as data: URIs, and no files beside it (never with
  /// skipImages).
  bool inlineImages = false;
  /// Links whose target is a script (javascript:, vbscript:, a data: page) lose that
  /// target, their texts staying; false keeps every page as the office wrote it.
  bool safeLinks = true;
  /// Only the tables, without html, head and body, for pasting into another page.
  bool fragment = false;
  /// On sheets with print ranges, only the rows and columns of the print ranges.
  bool printRanges = false;
  /// Tried on protected documents; empty: none. Never taken by name: a front end reads it
  /// from where no other user can see it.
  QString password;
  /// How the front end's user gives a password, for the message that a document needs one
  /// ("--password-file or TESSALY_PASSWORD"); empty: the message names no way.
  QString passwordSource;

  /// The names Take knows: "sheet" (may come more than once), "split-sheets", "fragment"
  /// and "print-ranges" (no value, or "true"/"false"), "images" ("files", "skip" or
  /// "inline") and "links" ("safe" or "keep").
  static const QStringList& Names();
  /// What the options make of a page, as one text: equal texts, equal pages.
  QString Key() const;

  /// Takes the option `name` with `value`. Returns why it cannot be taken, beginning with
  /// the option's name ("images takes ..."), or an empty text when it was taken.
  QString Take(const QString& name, const QString& value);
};

}  // namespace tessaly
