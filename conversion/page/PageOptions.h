#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace tessaly {

/// What is written of a loaded document. Front ends take these by name, the command line
/// as options ("--sheet NAME") and a service as parameters ("sheet=NAME"), both from
/// PageOptions::Table().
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
  /// Every formula computed again on the loaded copy before the export, instead of the
  /// values the file holds.
  bool recalc = false;
  /// Each cell that shows a formula's result carries the formula in a data-formula
  /// attribute.
  bool formulas = false;
  /// Tables a screen reader can read: captions, header rows as table headers, the page's
  /// language.
  bool accessible = false;
  /// With accessible, how many rows of a sheet without print title rows are its header.
  int headerRows = 0;
  /// How a text source (.csv, .tsv, .txt) is read; all empty or 0: as the office reads it
  /// by itself. The separator and quote are one character each; the encoding an iconv name.
  QString csvSeparator;
  QString csvEncoding;
  QString csvQuote;
  /// The first line read, counting from 1; 0: not given.
  int csvFirstRow = 0;
  /// Tried on protected documents; empty: none. Never taken by name: a front end reads it
  /// from where no other user can see it.
  QString password;
  /// How the front end's user gives a password, for the message that a document needs one
  /// ("--password-file or TESSALY_PASSWORD"); empty: the message names no way.
  QString passwordSource;

  /// One option as both front ends take it: "--NAME VALUE" on the command line,
  /// "NAME=VALUE" in a query.
  struct Option {
    QString name;
    /// What the value looks like in help ("files|skip|inline"); empty: a switch, which
    /// takes no value (in a query also "true" or "false").
    QString valueName;
    QString help;
    /// Whether it may be given more than once, each time adding a value.
    bool repeatable = false;
    /// Takes `value`; returns why it cannot be taken (beginning with the option's name),
    /// or an empty text.
    std::function<QString(PageOptions&, const QString& value)> take;
    /// The values that give `options` their setting through `take`; none when it is the
    /// default. A switch that is on gives one empty value.
    std::function<QStringList(const PageOptions&)> values;
    /// Whether pages made with different settings differ, so that a page's record must
    /// name it for --skip-existing to find the page up to date.
    bool keysRecords = true;
    /// How a page's record has named the setting since records were first written: always,
    /// also at the default. Empty for the options that came later: a record names their
    /// values only when they differ from the default.
    std::function<QJsonValue(const PageOptions&)> recordValue;
  };

  /// Every page option, in the order help lists them.
  static const std::vector<Option>& Table();
  /// The names of Table().
  static const QStringList& Names();
  /// What the options make of a page, as one text: equal texts, equal pages. An option at
  /// its default adds nothing, so records made before it existed stay valid.
  QString Key() const;
  /// The options that differ from the defaults as a query's parameters, each beginning
  /// with "&" and percent-encoded.
  QString Query() const;
  /// The parameters a query may hold, for help: "sheet=NAME|N (repeatable), split-sheets, ...".
  static QString QuerySyntax();

  /// Takes the option `name` with `value`. Returns why it cannot be taken, beginning with
  /// the option's name ("images takes ..."), or an empty text when it was taken.
  QString Take(const QString& name, const QString& value);
  /// Takes `option` as a command line gave it: `values` as often as it was given (a switch
  /// none), of which only the last counts unless it is repeatable. Returns as Take() does.
  QString Take(const Option& option, const QStringList& values);

  bool operator==(const PageOptions&) const = default;
};

}  // namespace tessaly
