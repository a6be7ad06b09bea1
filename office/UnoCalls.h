#pragma once

#include <memory>

#include "office/OfficeAutomation.h"

namespace tessaly {

class UnoSession;

/// The automation calls as they are made over UNO, each watched and translated by the
/// session, with no policy of their own: what a document may do is DocumentPolicy's.
class UnoCalls : public OfficeAutomation {
 public:
  explicit UnoCalls(UnoSession& session);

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
  // In UnoFramelessLoad.cpp.
  OfficeRef LoadFrameless(const OfficeRef& serviceManager, const QString& url,
                          const std::vector<PropertyValue>& loadProperties) override;
  // In UnoDocumentCalls.cpp: calls on a loaded document's content.
  std::vector<SheetInfo> ListSheets(const OfficeRef& document) override;
  void FreezeCalculation(const OfficeRef& document) override;
  void RemoveSheet(const OfficeRef& document, const QString& sheetName) override;

  ~UnoCalls() override;

  // The office's type detection and filter list, asked once per office by frameless loads.
  struct ImportFilters;

 private:
  OfficeRef LoadFramelessOnce(const OfficeRef& serviceManager, const QString& url,
                              const std::vector<PropertyValue>& loadProperties);

  UnoSession& m_session;
  std::unique_ptr<ImportFilters> m_importFilters;
};

}  // namespace tessaly
