#pragma once

#include "office/OfficeControl.h"
#include "office/OfficeExport.h"
#include "office/OfficeWindowCalls.h"

namespace tessaly {

/// One office, as each of its users sees it: the one who starts and stops it, the window's
/// steps, and the export without a window.
class Office {
 public:
  virtual ~Office() = default;
  virtual OfficeControl& Control() = 0;
  virtual OfficeWindowCalls& WindowCalls() = 0;
  virtual OfficeExport& Export() = 0;
};

}  // namespace tessaly
