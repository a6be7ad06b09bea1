#pragma once

#include "office/OfficeAutomation.h"

namespace tessaly {

class UnoSession;

/// The automation calls as they are made over UNO, each watched and translated by the
/// session, with no policy of their own: what a document may do is DocumentPolicy's.
class UnoCalls : public OfficeAutomation {
 public:
  explicit UnoCalls(UnoSession& session) : m_session(session) {}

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

 private:
  UnoSession& m_session;
};

}  // namespace tessaly
