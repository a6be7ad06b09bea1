#pragma once

#include <QString>
#include <QStringList>

namespace tessaly {

/// The example spreadsheets delivered in the Samples folder: a price list, a budget over
/// several sheets, a plan with dates and formulas, greetings in many scripts, and a long
/// table of readings.
class SampleSpreadsheets {
 public:
  static QStringList FileNames();

  /// Writes every sample into `folder`. Returns false and sets `error` when one cannot be
  /// written.
  static bool WriteAll(const QString& folder, QString* error);
};

}  // namespace tessaly
