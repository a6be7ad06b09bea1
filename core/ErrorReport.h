#pragma once

#include <QString>

#include "core/Messages.h"

namespace tessaly {

/// The "Application Error" box that every numbered procedure shows when a step fails.
class ErrorReport {
 public:
  explicit ErrorReport(Messages& messages) : m_messages(messages) {}

  /// The report's text: description, CR LF, location, "at line ", step, CR CR, the e-mail request.
  static QString Compose(const QString& description, const QString& location, int step);

  void Show(const QString& description, const QString& location, int step);

 private:
  Messages& m_messages;
};

}  // namespace tessaly
