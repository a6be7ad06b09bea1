#pragma once

#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>

#include "core/Messages.h"

namespace tessaly {

class OfficeControl;

/// Whether the office can be started or reached within a bounded time: false when it is
/// not installed. Raises OfficeDidNotAnswer when it was started but did not answer.
using OfficeProbe = std::function<bool()>;
/// Opens a web address with the desktop's opener.
using UrlOpener = std::function<void(const QUrl&)>;

/// An office that is installed and was started, but did not answer.
struct OfficeDidNotAnswer {
  QString program;  // what was started
  QString reason;   // the office's own words; empty when it was given up after the bound
  int seconds = 0;  // how long it was waited for
};

/// How long start-up waits for the office before it gives up on it.
inline constexpr std::chrono::seconds kStartupOfficeBound{15};

/// The start-up check: returns when the office is reachable. Otherwise tells the user:
/// an office that is missing with the offer of the download page, one that did not
/// answer with what was started; then calls `endProgram`, which must not return.
void CheckOfficeInstalled(const OfficeProbe& probe, Messages& messages,
                          const QString& applicationTitle, const UrlOpener& openUrl,
                          const std::function<void()>& endProgram);

/// Reaches `office`, starting it when needed, and gives up after `bound`, stopping what
/// it started. False when its program does not exist or cannot be run; raises
/// OfficeDidNotAnswer when the program was started but the office did not answer.
bool ProbeOffice(OfficeControl& office, std::chrono::milliseconds bound = kStartupOfficeBound);

/// The text of the "office is missing" question.
QString OfficeMissingMessage();
/// The text telling that the office was started but did not answer.
QString OfficeNotAnsweringMessage(const OfficeDidNotAnswer& failure);

}  // namespace tessaly
