#pragma once

#include <memory>
#include <vector>

#include "office/Office.h"
#include "office/OfficeProcess.h"

namespace tessaly {

class DocumentRules;
class UnoSession;

/// A LibreOffice of our own, driven over UNO: every call watched and its failures told in
/// words a user can read, every load under the document rules (see DocumentRules). The
/// first call that needs the office starts it; when it has died or was stopped, the next
/// Start or CreateServiceManager starts a new one. The office started here ends with this
/// object.
class UnoOffice : public Office,
                  public OfficeControl,
                  public OfficeWindowCalls,
                  public OfficeExport {
 public:
  explicit UnoOffice(OfficeLaunch launch = OfficeLaunch::FromEnvironment());
  ~UnoOffice() override;

  OfficeControl& Control() override { return *this; }
  OfficeWindowCalls& WindowCalls() override { return *this; }
  OfficeExport& Export() override { return *this; }

  // OfficeControl (UnoOffice.cpp)
  void Start() override;
  void Shutdown() override;
  void Abort() override;
  qint64 OfficePid() const override;
  bool RestartDue() override;
  void SetLimits(const ConversionLimits& limits) override;
  ConversionLimits Limits() const override;
  bool Headless() const override;
  QString Program() const override;
  /// How the office is started, its program and profile folder filled in.
  const OfficeLaunch& Launch() const;

  // OfficeWindowCalls (UnoWindowCalls.cpp)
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

  // OfficeExport (UnoExport.cpp)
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
  OfficeRef LoadFramelessOnce(const QString& url, const std::vector<PropertyValue>& properties);

  std::unique_ptr<UnoSession> m_session;
  std::unique_ptr<DocumentRules> m_rules;
};

}  // namespace tessaly
