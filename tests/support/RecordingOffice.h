#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>

#include "office/Office.h"

namespace tessaly {

/// An office stand-in that records every call with its arguments and their types,
/// and fails where a test tells it to. A successful SaveAs writes a small file at the
/// URL it was given, as the office would. Starting and stopping are counted, not recorded.
class RecordingOffice : public Office,
                        public OfficeControl,
                        public OfficeWindowCalls,
                        public OfficeExport {
 public:
  OfficeControl& Control() override { return *this; }
  OfficeWindowCalls& WindowCalls() override { return *this; }
  OfficeExport& Export() override { return *this; }

  /// Raises OfficeError when "Start" is failing.
  void Start() override;
  void Shutdown() override {
    ++shutdowns;
    m_running = false;
  }
  void Abort() override {
    ++aborts;
    m_running = false;
  }
  /// While not started, or when told so (until the next start).
  bool RestartDue() override { return !m_running || dueForRestart; }
  /// A made-up id while started.
  qint64 OfficePid() const override { return m_running ? 4242 : 0; }
  void SetLimits(const ConversionLimits& given) override { limits = given; }
  ConversionLimits Limits() const override { return limits; }
  bool Headless() const override { return true; }
  QString Program() const override { return QStringLiteral("the recording office"); }

  OfficeRef CreateServiceManager() override;
  OfficeRef CreateInstance(const OfficeRef& serviceManager, const QString& serviceName) override;
  PropertyValue BridgeGetStruct(const OfficeRef& serviceManager, const QString& typeName) override;
  OfficeRef LoadComponentFromUrl(const OfficeRef& desktop, const QString& url,
                                 const QString& targetFrame, qint16 searchFlags,
                                 const std::vector<PropertyValue>& loadProperties) override;
  OfficeRef LoadFrameless(const QString& url,
                          const std::vector<PropertyValue>& loadProperties) override;
  OfficeRef GetCurrentController(const OfficeRef& document) override;
  OfficeRef GetFrame(const OfficeRef& controller) override;
  bool ExecuteDispatch(const OfficeRef& dispatcher, const OfficeRef& frame, const QString& command,
                       const QString& targetFrame, qint16 searchFlags,
                       const std::vector<PropertyValue>& arguments) override;
  void Close(const OfficeRef& document, bool deliverOwnership) override;
  /// Recorded as a close that delivers ownership, which it is.
  void Close(const OfficeRef& document) override;
  void StoreToUrl(const OfficeRef& document, const QString& url,
                  const std::vector<PropertyValue>& properties) override;
  std::vector<SheetInfo> ListSheets(const OfficeRef& document) override;
  void ShowSheets(const OfficeRef& document, const QStringList& shown,
                  const QStringList& hidden) override;
  int KeepPrintRanges(const OfficeRef& document) override;
  int MendMergesOverHiddenLines(const OfficeRef& document) override;
  void Recalculate(const OfficeRef& document) override;
  std::vector<SheetTable> ReadTables(const OfficeRef& document, const QStringList& sheets,
                                     bool formulas) override;
  QString DocumentLanguage(const OfficeRef& document) override;

  /// The calls made so far, e.g. `LoadComponentFromUrl(Desktop#2, "file:///a.ods":QString, ...)`.
  QStringList calls;
  /// Names of methods that raise OfficeError; "CreateServiceManager" makes the office unreachable.
  QSet<QString> failing;
  /// When set, SaveAs reports failure (StoreToUrl raises) and writes nothing.
  bool saveReportsFailure = false;
  /// When set, SaveAs and StoreToUrl report success but write nothing.
  bool saveWritesNothing = false;
  /// When set, loads go through the document rules that need no office, as the real
  /// office's loads do.
  bool documentRules = false;
  /// The sheets every loaded document has; ShowSheets changes those of the loaded copy.
  std::vector<SheetInfo> sheets = {{QStringLiteral("Sheet1"), true}};
  std::atomic<int> starts{0};
  std::atomic<bool> dueForRestart{false};
  std::atomic<int> shutdowns{0};
  std::atomic<int> aborts{0};
  ConversionLimits limits;

 private:
  OfficeRef Make(const QString& kind);
  void Record(const QString& call);
  void MaybeFail(const QString& method);
  int m_next = 0;
  std::atomic<bool> m_running{false};
  std::vector<SheetInfo> m_loadedSheets;
};

/// The name a RecordingOffice gave an object ("Desktop#2"), or "Nothing".
QString NameOf(const OfficeRef& object);

}  // namespace tessaly
