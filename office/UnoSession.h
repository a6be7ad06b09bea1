#pragma once

#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <memory>

#include "core/ConversionLimits.h"
#include "office/OfficeProcess.h"
#include "office/OpenDocuments.h"
#include "office/UnoExceptions.h"
#include "office/WatchedCalls.h"

namespace tessaly {

/// The connection to an office of ours: starts the office when none runs, replaces one
/// that died, was stopped or has converted its share of documents, and runs every call
/// into it watched and translated. The office started here ends with this object.
class UnoSession : public WatchedOffice {
 public:
  explicit UnoSession(OfficeLaunch launch);
  ~UnoSession() override;
  UnoSession(const UnoSession&) = delete;
  UnoSession& operator=(const UnoSession&) = delete;

  /// Makes sure an office runs and answers; raises OfficeError when none can be reached.
  void Connect();
  /// Whether an office was reached and has not been found gone since; asks nothing of it.
  bool Connected() const { return m_connection != nullptr; }
  css::uno::Reference<css::uno::XComponentContext> RemoteContext() const;
  css::uno::Reference<css::lang::XMultiComponentFactory> ServiceManager() const;

  /// Runs a call of UNO functions into the office under the watchdog; see WatchedCalls.
  template <class Call>
  auto Watched(const QString& subject, const char* what, Call&& call) -> decltype(call()) {
    return m_calls.Run(subject, what, [&] { return Translated(what, call); });
  }

  /// Counts a document load, towards the restart after so many.
  void CountLoad() { ++m_loadsSinceStart; }
  /// Whether the next Connect with no document open replaces the office: none runs, or it
  /// has converted its share of documents, grown past its bound or must get a larger
  /// memory allowance. Notes the office's warm size once it has converted a document.
  bool RestartDue();
  /// The open documents; shared, as a document's handle may outlive this object.
  const std::shared_ptr<OpenDocuments>& Documents() const { return m_documents; }
  /// Removes the lock file beside a document that an office of ours left when it died.
  void RemoveAbandonedLock(const QString& documentPath);

  void SetLimits(const ConversionLimits& limits);
  ConversionLimits Limits() const;
  bool Headless() const;
  const OfficeLaunch& Launch() const { return m_process.Launch(); }
  /// Ends the office of ours (asks it to quit, then kills what is left).
  void Shutdown();
  /// Ends the office; the next one started can reach the tools that check signatures.
  void AllowSignatureTools();
  bool SignatureToolsWithheld() const { return m_process.SignatureToolsWithheld(); }
  /// Kills the office at once, from any thread: a call blocked in it returns with an error.
  void Abort() { m_process.Kill(); }

  qint64 OfficePid() const override;
  bool OfficeAnswers() override;
  bool OfficeOutOfMemory() override;
  int MemoryLimitMb() const override;
  QString OpenDocumentName() const override;
  void OfficeLost(OfficeEnd why) override;

 private:
  struct Connection {
    css::uno::Reference<css::uno::XComponentContext> remoteContext;
    css::uno::Reference<css::lang::XMultiComponentFactory> serviceManager;
  };
  /// Whether the office connected now is one to go on with; raises when it died or
  /// stopped answering with a document open.
  bool KeepConnection();
  /// Drops the connection and the records of the documents open in the office.
  void ForgetOffice();
  void StartAndConnect();

  OfficeProcess m_process;
  std::unique_ptr<Connection> m_connection;
  WatchedCalls m_calls;
  std::shared_ptr<OpenDocuments> m_documents = std::make_shared<OpenDocuments>();
  int m_restartAfter = 0;
  int m_loadsSinceStart = 0;
  int m_restartGrowthMb = 0;
  long long m_warmResidentKib = 0;  // after the office's first document; 0 until then
};

}  // namespace tessaly
