#pragma once

#include <QStringList>

#include "conversion/OfficeFactory.h"

namespace tessaly {

/// `tessaly convert [options] [PATH]...`: converts the spreadsheets named on the command
/// line, and those found in the folders named there, with several headless offices at
/// once and no window. `arguments` are those after "convert". Returns the exit status:
/// 0 when every file was converted, 1 when any failed, 2 for wrong usage, 3 when no office
/// could be started, 128 + N when stopped by signal N. `makeOffices` is called only when
/// the files are converted here rather than by a running service.
int RunConvertCommand(const QStringList& arguments, const OfficeFactoryMaker& makeOffices);

}  // namespace tessaly
