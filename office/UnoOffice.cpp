#include "office/UnoOffice.h"

#include "office/UnoCalls.h"
#include "office/UnoSession.h"

namespace tessaly {

namespace {

DocumentPolicy::Rules PolicyFor(UnoSession& session) {
  return {.headless = session.Headless(),
          .beforeLoad = [&session](const QString& path) { session.RemoveAbandonedLock(path); }};
}

}  // namespace

UnoOffice::UnoOffice(OfficeLaunch launch)
    : m_session(std::make_unique<UnoSession>(std::move(launch))),
      m_calls(std::make_unique<UnoCalls>(*m_session)),
      m_policy(*m_calls, PolicyFor(*m_session)) {}

UnoOffice::~UnoOffice() = default;

void UnoOffice::SetLimits(const ConversionLimits& limits) { m_session->SetLimits(limits); }

ConversionLimits UnoOffice::Limits() const { return m_session->Limits(); }

bool UnoOffice::Headless() const { return m_session->Headless(); }

const OfficeLaunch& UnoOffice::Launch() const { return m_session->Launch(); }

qint64 UnoOffice::OfficePid() const { return m_session->OfficePid(); }

void UnoOffice::Shutdown() { m_session->Shutdown(); }

void UnoOffice::Abort() { m_session->Abort(); }

OfficeRef UnoOffice::CreateServiceManager() { return m_policy.CreateServiceManager(); }

OfficeRef UnoOffice::CreateInstance(const OfficeRef& serviceManager, const QString& serviceName) {
  return m_policy.CreateInstance(serviceManager, serviceName);
}

PropertyValue UnoOffice::BridgeGetStruct(const OfficeRef& serviceManager, const QString& typeName) {
  return m_policy.BridgeGetStruct(serviceManager, typeName);
}

OfficeRef UnoOffice::LoadComponentFromUrl(const OfficeRef& desktop, const QString& url,
                                          const QString& targetFrame, qint16 searchFlags,
                                          const std::vector<PropertyValue>& loadProperties) {
  return m_policy.LoadComponentFromUrl(desktop, url, targetFrame, searchFlags, loadProperties);
}

OfficeRef UnoOffice::GetCurrentController(const OfficeRef& document) {
  return m_policy.GetCurrentController(document);
}

OfficeRef UnoOffice::GetFrame(const OfficeRef& controller) { return m_policy.GetFrame(controller); }

bool UnoOffice::ExecuteDispatch(const OfficeRef& dispatcher, const OfficeRef& frame,
                                const QString& command, const QString& targetFrame,
                                qint16 searchFlags, const std::vector<PropertyValue>& arguments) {
  return m_policy.ExecuteDispatch(dispatcher, frame, command, targetFrame, searchFlags, arguments);
}

void UnoOffice::Close(const OfficeRef& document, bool deliverOwnership) {
  m_policy.Close(document, deliverOwnership);
}

void UnoOffice::StoreToUrl(const OfficeRef& document, const QString& url,
                           const std::vector<PropertyValue>& properties) {
  m_policy.StoreToUrl(document, url, properties);
}

OfficeRef UnoOffice::LoadFrameless(const OfficeRef& serviceManager, const QString& url,
                                   const std::vector<PropertyValue>& loadProperties) {
  return m_policy.LoadFrameless(serviceManager, url, loadProperties);
}

std::vector<SheetInfo> UnoOffice::ListSheets(const OfficeRef& document) {
  return m_policy.ListSheets(document);
}

void UnoOffice::FreezeCalculation(const OfficeRef& document) {
  m_policy.FreezeCalculation(document);
}

void UnoOffice::RemoveSheet(const OfficeRef& document, const QString& sheetName) {
  m_policy.RemoveSheet(document, sheetName);
}

}  // namespace tessaly
