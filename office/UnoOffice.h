#pragma once

#include "office/CallWatchdog.h"
#include "office/OfficeAutomation.h"
#include "office/OfficeProcess.h"

#include <memory>
#include <vector>

namespace tessaly {

/// The office automation calls made over UNO against a LibreOffice of our own.
/// The first call that needs the office starts it; when it has died, the next
/// CreateServiceManager starts a new one. The office started here ends with this object.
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

  /// A call into the office that has not returned after `seconds` kills the office and
  /// fails; 0 waits for ever.
  void SetCallTimeout(int seconds);
  /// After this many documents the office is restarted before the next one, because its
  /// memory grows with every document; 0 never restarts it.
  void SetRestartAfter(int documents);
  /// The limits last set, for a look from outside.
  int CallTimeout() const {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::seconds>(m_watchdog.Timeout()).count());
  }
  int RestartAfter() const { return m_restartAfter; }

  bool Headless() const;
  /// How the office is started, its program and profile folder filled in.
  const OfficeLaunch& Launch() const { return m_process.Launch(); }
  /// The running office's process id, 0 when none runs.
  qint64 OfficePid() const;
  /// Ends the office of ours (asks it to quit, then kills what is left).
  void Shutdown();

 private:
  struct Connection;
  void Connect();
  /// Whether the office still runs and answers over its connection.
  bool OfficeAnswers();
  /// Drops the connection to an office that is gone, and what it had open.
  void ForgetOffice();
  /// Removes the lock file beside a document that an office of ours left when it died.
  void RemoveAbandonedLock(const QString& documentPath);

  struct OpenDocument {
    const OfficeObject* object;
    QString path;
  };
  template <class Call>
  auto Watched(const char* what, Call&& call) -> decltype(call());

  OfficeProcess m_process;
  std::unique_ptr<Connection> m_connection;
  CallWatchdog m_watchdog;
  int m_restartAfter = 0;
  int m_loadsSinceStart = 0;
  std::vector<OpenDocument> m_openDocuments;
};

}  // namespace tessaly
