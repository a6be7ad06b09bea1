/*
 * Builds and shows the warning box for a failed numbered step.
 */
#include "core/ErrorReport.h"

#include "core/ProductConfig.h"

namespace tessaly {

QString ErrorReport::Compose(const QString& description, const QString& location, int step) {
  return description + QStringLiteral("\r\n") + location + QStringLiteral("at line ") +
         QString::number(step) + QStringLiteral("\r\r") + QStringLiteral("Please ") +
         config::SupportRequest(QStringLiteral("screenshot of this message"));
}

void ErrorReport::Show(const QString& description, const QString& location, int step) {
  m_messages.Show(QStringLiteral("Application Error"), Compose(description, location, step),
                  MessageButtons::Ok, MessageIcon::Warning);
}

}  // namespace tessaly
