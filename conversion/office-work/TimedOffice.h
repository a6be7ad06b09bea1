#pragma once

#include <QString>
#include <functional>

#include "office/OfficeExport.h"

namespace tessaly {

/// Passes every export verb on to an office and tells each one with the time it took
/// ("a.ods: StoreToUrl 0.041 s", or "... failed after 0.041 s", with what the office's
/// machinery said when the error has more), for --verbose.
class TimedOffice : public OfficeExport {
 public:
  using Log = std::function<void(const QString&)>;
  TimedOffice(OfficeExport& office, Log log);

  /// What the lines are about: the file being converted.
  void SetSubject(const QString& subject) { m_subject = subject; }

  OfficeRef LoadFrameless(const QString& url,
                          const std::vector<PropertyValue>& loadProperties) override;
  std::vector<SheetInfo> ListSheets(const OfficeRef& document) override;
  void ShowSheets(const OfficeRef& document, const QStringList& shown,
                  const QStringList& hidden) override;
  int KeepPrintRanges(const OfficeRef& document) override;
  int MendMergesOverHiddenLines(const OfficeRef& document) override;
  void Recalculate(const OfficeRef& document) override;
  std::vector<SheetTable> ReadTables(const OfficeRef& document, const QStringList& sheets,
                                     bool formulas) override;
  QString DocumentLanguage(const OfficeRef& document) override;
  void StoreToUrl(const OfficeRef& document, const QString& url,
                  const std::vector<PropertyValue>& properties) override;
  void Close(const OfficeRef& document) override;

 private:
  template <class Call>
  auto Timed(const QString& what, Call&& call) -> decltype(call());

  OfficeExport& m_office;
  Log m_log;
  QString m_subject;
};

}  // namespace tessaly
