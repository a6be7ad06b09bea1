#pragma once

#include <functional>

#include "office/OfficeAutomation.h"

namespace tessaly {

/// What every document we hand to an office may and may not do, as a layer over any
/// office automation: a file that is missing or empty is refused before the office sees
/// it; every load runs no macros and fetches no links, and is hidden when the office has
/// no display. The other calls pass through unchanged.
class DocumentPolicy : public OfficeAutomation {
 public:
  struct Rules {
    /// A headless office aborts when a document is loaded into a visible frame.
    bool headless = true;
    /// Runs with the absolute path of each local source before it is loaded (the office
    /// clears a lock file beside it that an office of ours left behind).
    std::function<void(const QString& path)> beforeLoad;
  };

  DocumentPolicy(OfficeAutomation& office, Rules rules);

  OfficeRef CreateServiceManager() override;
  OfficeRef CreateInstance(const OfficeRef& serviceManager, const QString& serviceName) override;
  PropertyValue BridgeGetStruct(const OfficeRef& serviceManager, const QString& typeName) override;
  OfficeRef LoadComponentFromUrl(const OfficeRef& desktop, const QString& url,
                                 const QString& targetFrame, qint16 searchFlags,
                                 const std::vector<PropertyValue>& loadProperties) override;
  OfficeRef GetCurrentController(const OfficeRef& document) override;
  OfficeRef GetFrame(const OfficeRef& controller) override;
  bool ExecuteDispatch(const OfficeRef& dispatcher, const OfficeRef& frame, const QString& command,
                       const QString& targetFrame, qint16 searchFlags,
                       const std::vector<PropertyValue>& arguments) override;
  void Close(const OfficeRef& document, bool deliverOwnership) override;
  void StoreToUrl(const OfficeRef& document, const QString& url,
                  const std::vector<PropertyValue>& properties) override;
  OfficeRef LoadFrameless(const OfficeRef& serviceManager, const QString& url,
                          const std::vector<PropertyValue>& loadProperties) override;
  std::vector<SheetInfo> ListSheets(const OfficeRef& document) override;
  void FreezeCalculation(const OfficeRef& document) override;
  void RemoveSheet(const OfficeRef& document, const QString& sheetName) override;

 private:
  /// The load's properties with the policy's own added, after the checks of the file.
  std::vector<PropertyValue> PrepareLoad(const QString& url,
                                         std::vector<PropertyValue> props) const;

  OfficeAutomation& m_office;
  Rules m_rules;
};

}  // namespace tessaly
