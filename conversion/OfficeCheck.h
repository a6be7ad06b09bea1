#pragma once

#include "core/Messages.h"

#include <QString>
#include <QUrl>

#include <functional>

namespace tessaly {

/// Whether the office can be started or reached within a bounded time.
using OfficeProbe = std::function<bool()>;
/// Opens a web address with the desktop's opener.
using UrlOpener = std::function<void(const QUrl&)>;

/// The start-up check: returns when the office is reachable. Otherwise tells the user,
/// offers the download page, and calls `endProgram`, which must not return.
void CheckOfficeInstalled(const OfficeProbe& probe, Messages& messages,
                          const QString& applicationTitle, const UrlOpener& openUrl,
                          const std::function<void()>& endProgram);

/// The text of the "office is missing" question.
QString OfficeMissingMessage();

}  // namespace tessaly
