#include "office/UnoSession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/frame/XDesktop.hpp>

#include "office/OfficeDialogs.h"
#include "office/OfficeProfileSetup.h"
#include "office/UnoRuntime.h"
#include "platform/DocumentLock.h"

namespace tessaly {

namespace uno = css::uno;
using uno::Reference;

namespace {

// How long an office that was asked to end may take before it is stopped.
constexpr int kOrderlyEndMs = 5000;

}  // namespace

UnoSession::UnoSession(OfficeLaunch launch)
    : m_process(std::move(launch)),
      // A visible office that shows one of its prompts or error boxes waits for the user,
      // whose answer decides; it is not stuck.
      m_calls(*this, [headless = m_process.Launch().headless](qint64 pid) {
        return !headless && !OfficeDialogs::OpenDialogs(pid).isEmpty();
      }) {}

UnoSession::~UnoSession() { Shutdown(); }

void UnoSession::SetLimits(const ConversionLimits& limits) {
  m_calls.Watchdog().SetTimeout(std::chrono::seconds(limits.callTimeoutSeconds));
  m_restartAfter = limits.restartAfterDocuments;
  m_restartGrowthMb = limits.restartGrowthMb;
  m_process.SetMemoryLimitMb(limits.memoryLimitMb);
}

ConversionLimits UnoSession::Limits() const {
  ConversionLimits limits;
  limits.callTimeoutSeconds = static_cast<int>(
      std::chrono::duration_cast<std::chrono::seconds>(m_calls.Watchdog().Timeout()).count());
  limits.restartAfterDocuments = m_restartAfter;
  limits.restartGrowthMb = m_restartGrowthMb;
  limits.memoryLimitMb = m_process.WantedMemoryLimitMb();
  return limits;
}

bool UnoSession::Headless() const { return m_process.Launch().headless; }

qint64 UnoSession::OfficePid() const { return m_process.Pid(); }

bool UnoSession::OfficeOutOfMemory() { return m_process.ReachedMemoryLimit(); }

int UnoSession::MemoryLimitMb() const { return m_process.MemoryLimitMb(); }

QString UnoSession::OpenDocumentName() const { return QFileInfo(m_documents->Newest()).fileName(); }

Reference<uno::XComponentContext> UnoSession::RemoteContext() const {
  if (!m_connection) throw OfficeError(QStringLiteral("The office is not connected."));
  return m_connection->remoteContext;
}

Reference<css::lang::XMultiComponentFactory> UnoSession::ServiceManager() const {
  if (!m_connection) throw OfficeError(QStringLiteral("The office is not connected."));
  return m_connection->serviceManager;
}

void UnoSession::OfficeLost(OfficeEnd why) {
  // Told once for each office: a later call may find the same office gone again.
  if (m_connection && m_process.Launch().ended) m_process.Launch().ended(why);
  ForgetOffice();
}

void UnoSession::ForgetOffice() {
  m_connection.reset();
  // A dead office leaves the lock files of its open documents behind, which would make
  // them look in use, to us and to the user's own office.
  for (const QString& path : m_documents->Paths()) {
    DocumentLock::RemoveIfOwnedBy(path, m_process.ProfileDir());
  }
  m_documents->Clear();
}

void UnoSession::RemoveAbandonedLock(const QString& documentPath) {
  const QString owner = DocumentLock::OwnerProfile(documentPath);
  const QString root =
      QDir::cleanPath(QFileInfo(m_process.Launch().profileRoot).absoluteFilePath());
  if (owner.isEmpty() || !owner.startsWith(root + u'/')) return;
  const bool ours = owner == QDir::cleanPath(QFileInfo(m_process.ProfileDir()).absoluteFilePath());
  const bool abandoned =
      ours ? !m_documents->Contains(documentPath) : !OfficeProcess::ProfileInUse(owner);
  if (abandoned) DocumentLock::RemoveIfOwnedBy(documentPath, owner);
}

bool UnoSession::OfficeAnswers() {
  if (!m_connection || !m_process.IsRunning()) return false;
  CallWatchdog& watchdog = m_calls.Watchdog();
  watchdog.Arm(m_process.Pid(), std::chrono::seconds(5));
  try {
    const bool answered = m_connection->remoteContext->getServiceManager().is();
    return !watchdog.Disarm() && answered;
  } catch (const uno::Exception&) {
    watchdog.Disarm();
    return false;
  }
}

bool UnoSession::KeepConnection() {
  if (m_process.IsRunning()) {
    // Alive when the bridge still answers. The question is watched: a stuck office is
    // stopped. Between documents it is then quietly replaced; with a document open, the
    // caller learns that the office stopped answering.
    const bool documentOpen = !m_documents->Empty();
    try {
      if (Watched({}, "connect",
                  [&] { return m_connection->remoteContext->getServiceManager().is(); })) {
        return true;
      }
    } catch (const OfficeError&) {
      if (documentOpen) {
        ForgetOffice();
        throw;
      }
    }
  } else if (!m_documents->Empty()) {
    const QString document = OpenDocumentName();
    if (m_process.ReachedMemoryLimit()) {
      OfficeLost(OfficeEnd::OutOfMemory);
      throw WatchedCalls::OutOfMemory(document, m_process.MemoryLimitMb());
    }
    OfficeLost(OfficeEnd::Crashed);
    throw OfficeError(
        QStringLiteral("The office ended while %1 was open in it (it may have crashed "
                       "or been stopped); the next call starts a new office.")
            .arg(document),
        OfficeError::Cause::OfficeEnded);
  }
  return false;
}

bool UnoSession::RestartDue() {
  if (!m_connection || !m_process.IsRunning()) return true;
  if (m_restartAfter > 0 && m_loadsSinceStart >= m_restartAfter) return true;
  if (m_process.RestartForLimit()) return true;
  if (m_restartGrowthMb <= 0 || m_loadsSinceStart == 0 || !m_documents->Empty()) return false;
  // Its size once warm: the first document has loaded what every later one uses.
  const long long resident =
      AddressSpaceWatch::ReadResidentKib(static_cast<pid_t>(m_process.Pid()));
  if (m_warmResidentKib == 0) {
    m_warmResidentKib = resident;
    return false;
  }
  return resident > m_warmResidentKib + m_restartGrowthMb * 1024LL;
}

void UnoSession::Connect() {
  if (m_connection && m_documents->Empty() && m_process.IsRunning() && RestartDue()) {
    if (m_process.Launch().ended) {
      if (m_restartAfter > 0 && m_loadsSinceStart >= m_restartAfter) {
        m_process.Launch().ended(OfficeEnd::RestartAfter);
      } else if (!m_process.RestartForLimit()) {
        m_process.Launch().ended(OfficeEnd::Grown);
      }
    }
    Shutdown();
  }
  if (m_connection) {
    if (KeepConnection()) return;
    // Gone between documents, or no longer answering.
    OfficeLost(m_process.ReachedMemoryLimit() ? OfficeEnd::OutOfMemory : OfficeEnd::Crashed);
  }
  StartAndConnect();
}

void UnoSession::StartAndConnect() {
  const auto resolver = Translated("connect", [] {
    return Reference<css::bridge::XUnoUrlResolver>(
        css::bridge::UnoUrlResolver::create(UnoRuntime::Context()));
  });
  // A fresh profile may make the office exit with 81 ("restart me") once it is set up.
  for (int attempt = 0; attempt < 3; ++attempt) {
    m_process.Start();
    m_loadsSinceStart = 0;
    m_warmResidentKib = 0;
    QDeadlineTimer deadline(m_process.Launch().startTimeoutMs);
    int exitCode = 0;
    while (!m_process.HasExited(&exitCode)) {
      try {
        Reference<uno::XComponentContext> remote(resolver->resolve(ToOu(m_process.ConnectString())),
                                                 uno::UNO_QUERY_THROW);
        auto connection = std::make_unique<Connection>();
        connection->remoteContext = remote;
        connection->serviceManager = remote->getServiceManager();
        OfficeProfileSetup::MarkSetUp(remote);
        OfficeProfileSetup::KeepOffTheNetwork(remote);
        m_connection = std::move(connection);
        m_process.RecordSockets();
        return;
      } catch (const css::connection::NoConnectException&) {
      } catch (const uno::Exception& e) {
        m_process.Stop();
        throw OfficeError(
            QStringLiteral("Could not connect to the office: %1").arg(FromOu(e.Message)));
      }
      if (deadline.hasExpired()) {
        m_process.Stop();
        throw OfficeError(QStringLiteral("The office did not accept a connection within %1 s.")
                              .arg(m_process.Launch().startTimeoutMs / 1000));
      }
      QThread::msleep(10);
    }
    if (exitCode != 81) {
      m_process.Stop();
      throw OfficeError(
          QStringLiteral("The office ended right after it was started (exit code %1).")
              .arg(exitCode));
    }
  }
  m_process.Stop();
  throw OfficeError(
      QStringLiteral("The office kept asking to be restarted and never accepted a connection."));
}

void UnoSession::AllowSignatureTools() {
  m_process.AllowSignatureTools();
  Shutdown();
}

void UnoSession::Shutdown() {
  if (m_connection && m_process.IsRunning()) {
    // A stuck office must not keep the program from ending.
    CallWatchdog& watchdog = m_calls.Watchdog();
    watchdog.Arm(m_process.Pid(), std::chrono::seconds(5));
    bool terminating = false;
    try {
      auto desktop = m_connection->serviceManager->createInstanceWithContext(
          "com.sun.star.frame.Desktop", m_connection->remoteContext);
      Reference<css::frame::XDesktop> typed(desktop, uno::UNO_QUERY);
      terminating = typed.is() && typed->terminate();
    } catch (const css::lang::DisposedException&) {
      // It went while answering.
      terminating = true;
    } catch (const uno::Exception&) {
      // A dead or stuck office is killed below.
    }
    const bool stopped = watchdog.Disarm();
    // An office that ends by itself takes its sockets and temporary files with it; one
    // that is signalled leaves them (we remove what we know of).
    if (terminating && !stopped) m_process.WaitForExit(kOrderlyEndMs);
  }
  m_connection.reset();
  m_process.Stop();
  ForgetOffice();
}

}  // namespace tessaly
