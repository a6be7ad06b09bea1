/*
 * Decides at start-up whether the office can be reached and, when it cannot, shows the
 * missing-office question, opens the download page on a yes, and ends the program. Each outside
 * call is wrapped so that a throwing probe, message box or opener still leads to endProgram.
 */
#include "conversion/OfficeCheck.h"

#include "core/ProductConfig.h"

namespace tessaly {

QString OfficeMissingMessage() {
  return QStringLiteral("Error 214878392") + QStringLiteral("\r\n\r\n") +
         QStringLiteral("OpenOffice is required to run this software. It is not installed on this computer.") +
         QStringLiteral("\r\r") + QStringLiteral("Woud you like to open this site now?") +
         QStringLiteral("\r\n\r\n") +
         QStringLiteral("(If you think this error is a mistake and you have OpenOffice installed, please ") +
         config::SupportRequest(QStringLiteral("a screenshot of this error message and a screenshot of the "
                                               "OpenOffice 'About' window")) +
         QStringLiteral(")");
}

void CheckOfficeInstalled(const OfficeProbe& probe, Messages& messages, const QString& applicationTitle,
                          const UrlOpener& openUrl, const std::function<void()>& endProgram) {
  // Every failure in the check counts as an office that cannot be reached.
  bool reachable = false;
  try {
    reachable = probe();
  } catch (...) {
    reachable = false;
  }
  if (reachable) return;

  // No is the default, so a message box that throws counts as a refusal and no page is opened.
  MessageAnswer answer = MessageAnswer::No;
  try {
    answer = messages.Show(applicationTitle, OfficeMissingMessage(), MessageButtons::YesNo, MessageIcon::None);
  } catch (...) {
  }
  if (answer == MessageAnswer::Yes) {
    try {
      openUrl(QUrl(config::kOfficeDownloadPage));
    } catch (...) {
    }
  }
  // Reached on every path where the probe did not report the office reachable, whatever the user
  // answered.
  endProgram();
}

}  // namespace tessaly
