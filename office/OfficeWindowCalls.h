#pragma once

#include <vector>

#include "office/OfficeTypes.h"

namespace tessaly {

/// The late-bound automation calls of the window's conversion steps, one method per call.
/// Callers never pass an empty target object (they fail before calling); arguments may be
/// empty. Every failure is raised as OfficeError.
class OfficeWindowCalls {
 public:
  virtual ~OfficeWindowCalls() = default;

  /// Reaches the office's service manager, starting an office when none of ours runs.
  virtual OfficeRef CreateServiceManager() = 0;
  virtual OfficeRef CreateInstance(const OfficeRef& serviceManager, const QString& serviceName) = 0;
  /// An empty record of the named structure type.
  virtual PropertyValue BridgeGetStruct(const OfficeRef& serviceManager,
                                        const QString& typeName) = 0;
  /// Loads into a frame of the office. A file that is no spreadsheet is refused before the
  /// office sees it, so the office shows none of its own boxes about it.
  virtual OfficeRef LoadComponentFromUrl(const OfficeRef& desktop, const QString& url,
                                         const QString& targetFrame, qint16 searchFlags,
                                         const std::vector<PropertyValue>& loadProperties) = 0;
  virtual OfficeRef GetCurrentController(const OfficeRef& document) = 0;
  virtual OfficeRef GetFrame(const OfficeRef& controller) = 0;
  /// Returns whether the office reports the dispatch as successful.
  virtual bool ExecuteDispatch(const OfficeRef& dispatcher, const OfficeRef& frame,
                               const QString& command, const QString& targetFrame,
                               qint16 searchFlags, const std::vector<PropertyValue>& arguments) = 0;
  virtual void Close(const OfficeRef& document, bool deliverOwnership) = 0;
};

}  // namespace tessaly
