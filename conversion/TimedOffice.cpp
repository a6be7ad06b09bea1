/*
 * Each OfficeAutomation call passes through Timed, which starts a clock, forwards the call to the
 * wrapped office and writes one line through the log: the subject, the call's name and the seconds
 * taken, to three decimals. A call that throws still gets its line, marked "failed after", and its
 * exception then goes on unchanged. With no log set, calls pass straight on and nothing is
 * written. The subject is whatever SetSubject last set, so it belongs to the file being converted.
 */
#include "conversion/TimedOffice.h"

#include <QElapsedTimer>

namespace tessaly {

// The office is kept by reference, so it must outlive this wrapper; the log is optional.
TimedOffice::TimedOffice(OfficeAutomation& office, Log log)
    : m_office(office), m_log(std::move(log)) {}

template <class Call>
auto TimedOffice::Timed(const QString& what, Call&& call) -> decltype(call()) {
  // The clock starts before the call, so the time covers the whole forwarded call.
  QElapsedTimer clock;
  clock.start();
  // `how` is "" or "failed after ": subject "a.ods", StoreToUrl, 41000000 ns gives "a.ods:
  // StoreToUrl 0.041 s", or "a.ods: StoreToUrl failed after 0.041 s" when it throws.
  const auto tell = [&](const char* how) {
    // An empty log function means no line is written at all.
    if (m_log) {
      m_log(QStringLiteral("%1: %2 %3%4 s")
                .arg(m_subject, what, QLatin1String(how))
                .arg(clock.nsecsElapsed() / 1e9, 0, 'f', 3));
    }
  };
  try {
    // Chosen at compile time for each call, because a void result cannot be held in a variable and
    // returned.
    if constexpr (std::is_void_v<decltype(call())>) {
      call();
      // Told only after the call returns, so a thrown call never gets a success line.
      tell("");
    } else {
      auto result = call();
      tell("");
      return result;
    }
  } catch (...) {
    // Any exception is caught here only to tell it; the bare throw rethrows the same object, so
    // callers catching OfficeError still match.
    tell("failed after ");
    throw;
  }
}

OfficeRef TimedOffice::CreateServiceManager() {
  return Timed(QStringLiteral("CreateServiceManager"),
               [&] { return m_office.CreateServiceManager(); });
}

OfficeRef TimedOffice::CreateInstance(const OfficeRef& serviceManager, const QString& serviceName) {
  // The service name goes into the line, as in "CreateInstance <serviceName>".
  return Timed(QStringLiteral("CreateInstance %1").arg(serviceName),
               [&] { return m_office.CreateInstance(serviceManager, serviceName); });
}

PropertyValue TimedOffice::BridgeGetStruct(const OfficeRef& serviceManager,
                                           const QString& typeName) {
  return Timed(QStringLiteral("BridgeGetStruct"),
               [&] { return m_office.BridgeGetStruct(serviceManager, typeName); });
}

OfficeRef TimedOffice::LoadComponentFromUrl(const OfficeRef& desktop, const QString& url,
                                            const QString& targetFrame, qint16 searchFlags,
                                            const std::vector<PropertyValue>& loadProperties) {
  return Timed(QStringLiteral("LoadComponentFromUrl"), [&] {
    return m_office.LoadComponentFromUrl(desktop, url, targetFrame, searchFlags, loadProperties);
  });
}

OfficeRef TimedOffice::LoadFrameless(const OfficeRef& serviceManager, const QString& url,
                                     const std::vector<PropertyValue>& loadProperties) {
  return Timed(QStringLiteral("LoadFrameless"),
               [&] { return m_office.LoadFrameless(serviceManager, url, loadProperties); });
}

OfficeRef TimedOffice::GetCurrentController(const OfficeRef& document) {
  return Timed(QStringLiteral("GetCurrentController"),
               [&] { return m_office.GetCurrentController(document); });
}

OfficeRef TimedOffice::GetFrame(const OfficeRef& controller) {
  return Timed(QStringLiteral("GetFrame"), [&] { return m_office.GetFrame(controller); });
}

bool TimedOffice::ExecuteDispatch(const OfficeRef& dispatcher, const OfficeRef& frame,
                                  const QString& command, const QString& targetFrame,
                                  qint16 searchFlags, const std::vector<PropertyValue>& arguments) {
  // The command is named in the line; the office's bool comes back unchanged.
  return Timed(QStringLiteral("ExecuteDispatch %1").arg(command), [&] {
    return m_office.ExecuteDispatch(dispatcher, frame, command, targetFrame, searchFlags,
                                    arguments);
  });
}

void TimedOffice::Close(const OfficeRef& document, bool deliverOwnership) {
  Timed(QStringLiteral("Close"), [&] { m_office.Close(document, deliverOwnership); });
}

void TimedOffice::StoreToUrl(const OfficeRef& document, const QString& url,
                             const std::vector<PropertyValue>& properties) {
  Timed(QStringLiteral("StoreToUrl"), [&] { m_office.StoreToUrl(document, url, properties); });
}

std::vector<SheetInfo> TimedOffice::ListSheets(const OfficeRef& document) {
  return Timed(QStringLiteral("ListSheets"), [&] { return m_office.ListSheets(document); });
}

void TimedOffice::FreezeCalculation(const OfficeRef& document) {
  Timed(QStringLiteral("FreezeCalculation"), [&] { m_office.FreezeCalculation(document); });
}

// The sheet's name goes into the line so that each removal can be told apart.
void TimedOffice::RemoveSheet(const OfficeRef& document, const QString& sheetName) {
  Timed(QStringLiteral("RemoveSheet %1").arg(sheetName),
        [&] { m_office.RemoveSheet(document, sheetName); });
}

}  // namespace tessaly
