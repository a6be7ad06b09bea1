#pragma once

#include <memory>
#include <vector>

#include "core/ConversionLimits.h"
#include "office/DocumentPolicy.h"
#include "office/OfficeAutomation.h"
#include "office/OfficeProcess.h"

namespace tessaly {

class UnoCalls;
class UnoSession;

/// A LibreOffice of our own, driven over UNO, with the document policy in front of it.
/// The first call that needs the office starts it; when it has died or was stopped, the
/// next CreateServiceManager starts a new one. The office started here ends with this object.
class UnoOffice : public OfficeAutomation {
 public:
  explicit UnoOffice(OfficeLaunch launch = OfficeLaunch::FromEnvironment());
  ~UnoOffice() override;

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

  /// The call timeout (a call that has not returned by then kills the office and fails),
  /// the restart after so many documents, and the memory allowance (an office that needs
  /// more is stopped); a new memory allowance counts for the running office at once.
  void SetLimits(const ConversionLimits& limits);
  ConversionLimits Limits() const;

  bool Headless() const;
  /// How the office is started, its program and profile folder filled in.
  const OfficeLaunch& Launch() const;
  /// The running office's process id, 0 when none runs.
  qint64 OfficePid() const;
  /// Ends the office of ours (asks it to quit, then kills what is left).
  void Shutdown();
  /// Kills the office at once, from any thread: a call blocked in it returns with an error.
  void Abort();

 private:
  std::unique_ptr<UnoSession> m_session;
  std::unique_ptr<UnoCalls> m_calls;
  DocumentPolicy m_policy;
};

}  // namespace tessaly
