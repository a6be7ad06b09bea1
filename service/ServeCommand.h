#pragma once

#include <QStringList>

#include "conversion/OfficeFactory.h"

namespace tessaly {

/// "tessaly serve [OPTIONS]": converts documents sent over HTTP with offices kept warm,
/// until SIGTERM or SIGINT (or --idle-exit). Returns the exit status: 0 after an orderly
/// end, 1 when it cannot listen, 2 for wrong usage. Needs a QCoreApplication.
int RunServeCommand(const QStringList& arguments, const OfficeFactoryMaker& makeOffices);

}  // namespace tessaly
