#pragma once

#include <QString>
#include <QVariant>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tessaly {

/// Raised by every office call that fails. what() holds UTF-8 text a user can read.
class OfficeError : public std::runtime_error {
 public:
  /// Whether the document or the office failed: a service answers the two differently.
  enum class Cause {
    /// What was asked of the document: it cannot be read, has no such sheet, ...
    Document,
    /// The office did not answer in time and was stopped.
    TimedOut,
    /// The office needed more memory than its allowance and was stopped.
    OutOfMemory,
    /// The office ended under the call: it crashed, or was killed.
    OfficeEnded,
  };

  explicit OfficeError(const QString& description, Cause cause = Cause::Document,
                       const QString& detail = {})
      : std::runtime_error(description.toStdString()),
        m_description(description),
        m_cause(cause),
        m_detail(detail) {}
  OfficeError(const QString& description, const QString& detail)
      : OfficeError(description, Cause::Document, detail) {}
  /// As given: a path in it keeps the bytes of its name that are no UTF-8, which what()
  /// cannot hold.
  QString Description() const { return m_description; }
  Cause WhatFailed() const { return m_cause; }
  /// What the office's machinery said besides, for those who ask for every detail; empty
  /// when nothing more is known.
  QString Detail() const { return m_detail; }

 private:
  QString m_description;
  Cause m_cause;
  QString m_detail;
};

/// Raised by a load that the document's password refused: none was given, or a wrong one.
class PasswordRefused : public OfficeError {
 public:
  PasswordRefused(const QString& description, bool passwordGiven)
      : OfficeError(description), m_passwordGiven(passwordGiven) {}
  bool PasswordGiven() const { return m_passwordGiven; }

 private:
  bool m_passwordGiven;
};

/// An object living in the office, as the automation layer hands it out.
class OfficeObject {
 public:
  virtual ~OfficeObject() = default;
};
using OfficeRef = std::shared_ptr<OfficeObject>;

/// The office's "com.sun.star.beans.PropertyValue" record, of which only the name and value are
/// used.
struct PropertyValue {
  QString name;
  QVariant value;
  friend bool operator==(const PropertyValue&, const PropertyValue&) = default;
};

/// One sheet of a loaded spreadsheet document, in the document's order.
struct SheetInfo {
  QString name;
  /// False for sheets the user hid; the HTML export leaves those out.
  bool visible = true;
  friend bool operator==(const SheetInfo&, const SheetInfo&) = default;
};

/// A shown sheet as the HTML export lays it out in its table, which starts where the
/// sheet's used area does and leaves hidden rows and columns out.
struct SheetTable {
  QString name;
  /// The sheet's place among all the document's sheets, hidden ones counted.
  int index = 0;
  /// The sheet's rows and columns the table shows, in order: the table's row i is rows[i].
  std::vector<int> rows;
  std::vector<int> columns;
  /// The rows the author set to be repeated on every printed page (print title rows),
  /// first and last; -1 when there are none.
  int titleFirst = -1;
  int titleLast = -1;
  /// Each formula's text as the office shows it ("=SUM(B2:B9)"), by the sheet's row and
  /// column; only when asked for.
  std::map<std::pair<int, int>, QString> formulas;
};

}  // namespace tessaly
