/*
 * Wraps an OfficeExport so that every verb goes through Timed. Timed clocks the call and passes
 * one line to the log, then returns the result or rethrows the failure unchanged. Nothing is
 * written while the log is empty. The subject set last opens every line, so it must be set before
 * the calls it is meant to name.
 */
#include "conversion/office-work/TimedOffice.h"

#include <QElapsedTimer>

namespace tessaly {

TimedOffice::TimedOffice(OfficeExport& office, Log log) : m_office(office), m_log(std::move(log)) {}

template <class Call>
auto TimedOffice::Timed(const QString& what, Call&& call) -> decltype(call()) {
  QElapsedTimer clock;
  clock.start();
  // With subject "a.ods", verb "Close", how "failed after " and 0.0412 s, the line reads "a.ods:
  // Close failed after 0.041 s". With how "", the same call gives "a.ods: Close 0.041 s".
  const auto tell = [&](const char* how, const QString& detail = {}) {
    if (m_log) {
      m_log(QStringLiteral("%1: %2 %3%4 s%5")
                .arg(m_subject, what, QLatin1String(how),
                     QString::number(clock.nsecsElapsed() / 1e9, 'f', 3),
                     detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + u')'));
    }
  };
  try {
    // A void call has no result to hold, so it is split off at compile time. Otherwise the result
    // is kept while the line is told, and then returned.
    if constexpr (std::is_void_v<decltype(call())>) {
      call();
      tell("");
    } else {
      auto result = call();
      tell("");
      return result;
    }
  } catch (const OfficeError& failure) {
    // The office's own words, which the file's error leaves out.
    tell("failed after ", failure.Detail());
    throw;
  } catch (...) {
    // Any other failure is logged without detail and rethrown as it was.
    tell("failed after ");
    throw;
  }
}

OfficeRef TimedOffice::LoadFrameless(const QString& url,
                                     const std::vector<PropertyValue>& loadProperties) {
  return Timed(QStringLiteral("LoadFrameless"),
               [&] { return m_office.LoadFrameless(url, loadProperties); });
}

void TimedOffice::Close(const OfficeRef& document) {
  Timed(QStringLiteral("Close"), [&] { m_office.Close(document); });
}

void TimedOffice::StoreToUrl(const OfficeRef& document, const QString& url,
                             const std::vector<PropertyValue>& properties) {
  Timed(QStringLiteral("StoreToUrl"), [&] { m_office.StoreToUrl(document, url, properties); });
}

std::vector<SheetInfo> TimedOffice::ListSheets(const OfficeRef& document) {
  return Timed(QStringLiteral("ListSheets"), [&] { return m_office.ListSheets(document); });
}

void TimedOffice::ShowSheets(const OfficeRef& document, const QStringList& shown,
                             const QStringList& hidden) {
  Timed(QStringLiteral("ShowSheets"), [&] { m_office.ShowSheets(document, shown, hidden); });
}

int TimedOffice::KeepPrintRanges(const OfficeRef& document) {
  return Timed(QStringLiteral("KeepPrintRanges"),
               [&] { return m_office.KeepPrintRanges(document); });
}

int TimedOffice::MendMergesOverHiddenLines(const OfficeRef& document) {
  return Timed(QStringLiteral("MendMergesOverHiddenLines"),
               [&] { return m_office.MendMergesOverHiddenLines(document); });
}

std::vector<SheetTable> TimedOffice::ReadTables(const OfficeRef& document,
                                                const QStringList& sheets, bool formulas) {
  return Timed(QStringLiteral("ReadTables"),
               [&] { return m_office.ReadTables(document, sheets, formulas); });
}

QString TimedOffice::DocumentLanguage(const OfficeRef& document) {
  return Timed(QStringLiteral("DocumentLanguage"),
               [&] { return m_office.DocumentLanguage(document); });
}

void TimedOffice::Recalculate(const OfficeRef& document) {
  Timed(QStringLiteral("Recalculate"), [&] { m_office.Recalculate(document); });
}

}  // namespace tessaly
