#pragma once

#include <QString>

#include "office/Office.h"

namespace tessaly {

/// Has the office load `source` hidden and store it at `target` as a spreadsheet that
/// opens only with `password`. Returns false and sets `error` when it cannot.
bool SaveWithPassword(Office& office, const QString& source, const QString& target,
                      const QString& password, QString* error = nullptr);

}  // namespace tessaly
