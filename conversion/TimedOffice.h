/*
 * A wrapper over OfficeAutomation: it holds another office by reference, overrides every call to
 * forward it through one private template that times it, and writes each call's line through an
 * optional log, prefixed with the subject set between files.
 */
#pragma once

#include <QString>
#include <functional>

#include "office/OfficeAutomation.h"

namespace tessaly {

/// Passes every call on to another office and tells each one with the time it took
/// ("a.ods: StoreToUrl 0.041 s", or "... failed after 0.041 s"), for --verbose.
class TimedOffice : public OfficeAutomation {
 public:
  using Log = std::function<void(const QString&)>;
  // `office` must outlive this object; an empty `log` turns the timing lines off.
  TimedOffice(OfficeAutomation& office, Log log);

  /// What the lines are about: the file being converted.
  void SetSubject(const QString& subject) { m_subject = subject; }

  OfficeRef CreateServiceManager() override;
  OfficeRef CreateInstance(const OfficeRef& serviceManager, const QString& serviceName) override;
  PropertyValue BridgeGetStruct(const OfficeRef& serviceManager, const QString& typeName) override;
  OfficeRef LoadComponentFromUrl(const OfficeRef& desktop, const QString& url,
                                 const QString& targetFrame, qint16 searchFlags,
                                 const std::vector<PropertyValue>& loadProperties) override;
  OfficeRef LoadFrameless(const OfficeRef& serviceManager, const QString& url,
                          const std::vector<PropertyValue>& loadProperties) override;
  OfficeRef GetCurrentController(const OfficeRef& document) override;
  OfficeRef GetFrame(const OfficeRef& controller) override;
  bool ExecuteDispatch(const OfficeRef& dispatcher, const OfficeRef& frame, const QString& command,
                       const QString& targetFrame, qint16 searchFlags,
                       const std::vector<PropertyValue>& arguments) override;
  void Close(const OfficeRef& document, bool deliverOwnership) override;
  void StoreToUrl(const OfficeRef& document, const QString& url,
                  const std::vector<PropertyValue>& properties) override;
  std::vector<SheetInfo> ListSheets(const OfficeRef& document) override;
  void FreezeCalculation(const OfficeRef& document) override;
  void RemoveSheet(const OfficeRef& document, const QString& sheetName) override;

 private:
  // The return type follows the wrapped call, so value and void calls share one helper.
  template <class Call>
  auto Timed(const QString& what, Call&& call) -> decltype(call());

  OfficeAutomation& m_office;
  Log m_log;
  // Empty until SetSubject is called, so the lines then begin with ": ".
  QString m_subject;
};

}  // namespace tessaly
