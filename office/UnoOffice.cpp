#include "office/UnoOffice.h"
#include "office/UnoReferences.h"

#include "office/UnoCalls.h"

#include "platform/DocumentLock.h"
#include "office/OfficeDialogs.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QUrl>

#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNameReplace.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/DispatchResultEvent.hpp>
#include <com/sun/star/frame/DispatchResultState.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDesktop.hpp>
#include <com/sun/star/frame/XDispatchHelper.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XChangesBatch.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XFlushable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/ustring.hxx>

#include <algorithm>
#include <cstdlib>

namespace tessaly {

namespace {

// A context of our own that knows the office API types: without them, calls on office
// interfaces crash the client.
Reference<uno::XComponentContext> LocalContext() {
  static Reference<uno::XComponentContext> context = [] {
    const QString program = QStringLiteral(TESSALY_UNO_PROGRAM_DIR);
    if (qEnvironmentVariableIsEmpty("URE_MORE_TYPES")) {
      qputenv("URE_MORE_TYPES",
              ("file://" + program + QStringLiteral("/types/offapi.rdb")).toUtf8());
    }
    try {
      return cppu::defaultBootstrap_InitialComponentContext(
          ToOu(QStringLiteral("file://") + program + QStringLiteral("/unorc")));
    } catch (const cppu::BootstrapException& e) {
      throw OfficeError(QStringLiteral("The UNO runtime could not be started: %1")
                            .arg(FromOu(e.getMessage())));
    } catch (const uno::Exception& e) {
      throw OfficeError(QStringLiteral("The UNO runtime could not be started: %1")
                            .arg(FromOu(e.Message)));
    }
  }();
  return context;
}

Reference<css::lang::XMultiServiceFactory> ConfigurationProvider(
    const Reference<uno::XComponentContext>& remote) {
  return Reference<css::lang::XMultiServiceFactory>(
      remote->getServiceManager()->createInstanceWithContext(
          "com.sun.star.configuration.ConfigurationProvider", remote),
      uno::UNO_QUERY_THROW);
}

// One node of the office's configuration, read-only or for update.
template <class Interface>
Reference<Interface> ConfigurationNode(const Reference<css::lang::XMultiServiceFactory>& provider,
                                       const char* nodePath, bool forUpdate) {
  uno::Sequence<uno::Any> path(1);
  path.getArray()[0] <<= css::beans::NamedValue(
      "nodepath", uno::Any(rtl::OUString::createFromAscii(nodePath)));
  return Reference<Interface>(
      provider->createInstanceWithArguments(
          forUpdate ? rtl::OUString("com.sun.star.configuration.ConfigurationUpdateAccess")
                    : rtl::OUString("com.sun.star.configuration.ConfigurationAccess"),
          path),
      uno::UNO_QUERY_THROW);
}

// Documents can link to pictures on any web server, which the office fetches while it
// converts them, whatever the load properties say. Our offices only convert: every web
// request goes to a proxy that is not there, and fails at once.
void KeepOffTheNetwork(const Reference<uno::XComponentContext>& remote) {
  const auto settings = ConfigurationNode<css::container::XNameReplace>(
      ConfigurationProvider(remote), "/org.openoffice.Inet/Settings", true);
  constexpr sal_Int32 kManualProxy = 1;
  settings->replaceByName("ooInetProxyType", uno::Any(kManualProxy));
  for (const char* scheme : {"HTTP", "HTTPS", "FTP"}) {
    const rtl::OUString name = rtl::OUString::createFromAscii("ooInet") +
                               rtl::OUString::createFromAscii(scheme);
    if (!settings->hasByName(name + "ProxyName")) continue;
    settings->replaceByName(name + "ProxyName", uno::Any(rtl::OUString("127.0.0.1")));
    settings->replaceByName(name + "ProxyPort", uno::Any(sal_Int32(0)));
  }
  settings->replaceByName("ooInetNoProxy", uno::Any(rtl::OUString()));
  Reference<css::util::XChangesBatch>(settings, uno::UNO_QUERY_THROW)->commitChanges();
}

// An office records in its profile that it was set up for its version only once it has
// shown a document window; a headless one never does, and then spends seconds more on
// every start. Recording it here makes later starts on the profile quick.
void MarkProfileSetUp(const Reference<uno::XComponentContext>& remote) {
  try {
    const auto provider = ConfigurationProvider(remote);
    const char* const productPath = "/org.openoffice.Setup/Product";
    const auto product = ConfigurationNode<css::container::XNameAccess>(provider, productPath, false);
    rtl::OUString version;
    rtl::OUString recorded;
    product->getByName("ooSetupVersion") >>= version;
    product->getByName("ooSetupLastVersion") >>= recorded;
    if (version.isEmpty() || recorded == version) return;
    const auto update = ConfigurationNode<css::container::XNameReplace>(provider, productPath, true);
    update->replaceByName("ooSetupLastVersion", uno::Any(version));
    Reference<css::util::XChangesBatch>(update, uno::UNO_QUERY_THROW)->commitChanges();
    // Written now: an office that is killed later would otherwise lose it.
    Reference<css::util::XFlushable>(provider, uno::UNO_QUERY_THROW)->flush();
  } catch (const uno::Exception&) {
    // Only later starts are slower.
  }
}

}  // namespace

UnoOffice::UnoOffice(OfficeLaunch launch)
    : m_process(std::move(launch)),
      m_watchdog([this] { m_process.Kill(); },
                 // A visible office that shows one of its prompts or error boxes waits for
                 // the user, whose answer decides; it is not stuck.
                 [this] {
                   return !Headless() && !OfficeDialogs::OpenDialogs(m_process.Pid()).isEmpty();
                 }) {}

void UnoOffice::SetCallTimeout(int seconds) { m_watchdog.SetTimeout(std::chrono::seconds(seconds)); }

void UnoOffice::SetRestartAfter(int documents) { m_restartAfter = documents; }

UnoOffice::~UnoOffice() { Shutdown(); }

void UnoOffice::ForgetOffice() {
  m_connection.reset();
  // A dead office leaves the lock files of its open documents behind, which would make
  // them look in use, to us and to the user's own office.
  for (const OpenDocument& document : m_openDocuments) {
    DocumentLock::RemoveIfOwnedBy(document.path, m_process.ProfileDir());
  }
  m_openDocuments.clear();
}

void UnoOffice::RemoveAbandonedLock(const QString& documentPath) {
  const QString owner = DocumentLock::OwnerProfile(documentPath);
  const QString root = QDir::cleanPath(QFileInfo(m_process.Launch().profileRoot).absoluteFilePath());
  if (owner.isEmpty() || !owner.startsWith(root + u'/')) return;
  const bool openHere = std::any_of(m_openDocuments.begin(), m_openDocuments.end(),
                                    [&](const OpenDocument& d) { return d.path == documentPath; });
  const bool ours = owner == QDir::cleanPath(QFileInfo(m_process.ProfileDir()).absoluteFilePath());
  const bool abandoned = ours ? !openHere : !OfficeProcess::ProfileInUse(owner);
  if (abandoned) DocumentLock::RemoveIfOwnedBy(documentPath, owner);
}

bool UnoOffice::OfficeAnswers() {
  if (!m_connection || !m_process.IsRunning()) return false;
  m_watchdog.Arm(std::chrono::seconds(5));
  try {
    const bool answered = m_connection->remoteContext->getServiceManager().is();
    return !m_watchdog.Disarm() && answered;
  } catch (const uno::Exception&) {
    m_watchdog.Disarm();
    return false;
  }
}

bool UnoOffice::Headless() const { return m_process.Launch().headless; }

qint64 UnoOffice::OfficePid() const { return m_process.Pid(); }

void UnoOffice::Connect() {
  if (m_connection && m_restartAfter > 0 && m_loadsSinceStart >= m_restartAfter &&
      m_openDocuments.empty()) {
    Shutdown();
  }
  if (m_connection) {
    // Alive when the process runs and the bridge still answers. The question is watched:
    // a stuck office is stopped. Between documents it is then quietly replaced; with a
    // document open, the caller learns that the office stopped answering.
    if (m_process.IsRunning()) {
      const bool documentOpen = !m_openDocuments.empty();
      try {
        if (Watched("connect", [&] { return m_connection->remoteContext->getServiceManager().is(); })) {
          return;
        }
      } catch (const OfficeError&) {
        if (documentOpen) {
          ForgetOffice();
          throw;
        }
      }
    } else if (!m_openDocuments.empty()) {
      const QString document = QFileInfo(m_openDocuments.front().path).fileName();
      ForgetOffice();
      throw OfficeError(QStringLiteral("The office ended while %1 was open in it (it may have crashed "
                                       "or been stopped); the next call starts a new office.")
                            .arg(document));
    }
    ForgetOffice();
  }

  Reference<css::bridge::XUnoUrlResolver> resolver;
  // A fresh profile may make the office exit with 81 ("restart me") once it is set up.
  for (int attempt = 0; attempt < 3; ++attempt) {
    m_process.Start();
    m_loadsSinceStart = 0;
    // Our own UNO runtime starts while the office does: both take a while.
    if (!resolver.is()) {
      try {
        resolver = css::bridge::UnoUrlResolver::create(LocalContext());
      } catch (...) {
        m_process.Stop();
        throw;
      }
    }
    QDeadlineTimer deadline(m_process.Launch().startTimeoutMs);
    int exitCode = 0;
    while (!m_process.HasExited(&exitCode)) {
      try {
        Reference<uno::XComponentContext> remote(
            resolver->resolve(ToOu(m_process.ConnectString())), uno::UNO_QUERY_THROW);
        auto connection = std::make_unique<Connection>();
        connection->remoteContext = remote;
        connection->serviceManager = remote->getServiceManager();
        MarkProfileSetUp(remote);
        KeepOffTheNetwork(remote);
        m_connection = std::move(connection);
        return;
      } catch (const css::connection::NoConnectException&) {
      } catch (const uno::Exception& e) {
        m_process.Stop();
        throw OfficeError(QStringLiteral("Could not connect to the office: %1").arg(FromOu(e.Message)));
      }
      if (deadline.hasExpired()) {
        m_process.Stop();
        throw OfficeError(QStringLiteral("The office did not accept a connection within %1 s.")
                              .arg(m_process.Launch().startTimeoutMs / 1000));
      }
      // Short: every start waits for it, and a refused connection costs next to nothing.
      QThread::msleep(10);
    }
    if (exitCode != 81) {
      m_process.Stop();
      throw OfficeError(
          QStringLiteral("The office ended right after it was started (exit code %1).").arg(exitCode));
    }
  }
  m_process.Stop();
  throw OfficeError(QStringLiteral("The office kept asking to be restarted and never accepted a connection."));
}

OfficeRef UnoOffice::CreateServiceManager() {
  Connect();
  return Wrap(m_connection->serviceManager);
}

OfficeRef UnoOffice::CreateInstance(const OfficeRef& serviceManager, const QString& serviceName) {
  return Watched("createInstance", [&] {
    auto factory = As<css::lang::XMultiComponentFactory>(serviceManager, "createInstance");
    if (!m_connection) throw OfficeError(QStringLiteral("The office is not connected."));
    auto instance = factory->createInstanceWithContext(ToOu(serviceName), m_connection->remoteContext);
    if (!instance.is()) {
      throw OfficeError(QStringLiteral("The office has no service %1.").arg(serviceName));
    }
    return Wrap(instance);
  });
}

PropertyValue UnoOffice::BridgeGetStruct(const OfficeRef& serviceManager, const QString& typeName) {
  As<css::lang::XMultiComponentFactory>(serviceManager, "Bridge_GetStruct");
  if (typeName != QLatin1String("com.sun.star.beans.PropertyValue")) {
    throw OfficeError(QStringLiteral("Unknown structure type %1.").arg(typeName));
  }
  return PropertyValue{};
}

std::vector<PropertyValue> UnoOffice::PrepareLoad(const QString& url,
                                                 std::vector<PropertyValue> props) {
  const auto given = [&](const char* name) {
    return std::any_of(props.begin(), props.end(),
                       [&](const PropertyValue& p) { return p.name == QLatin1String(name); });
  };
  // A document being converted runs none of its macros and fetches none of its links.
  if (!given("MacroExecutionMode")) {
    props.push_back({QStringLiteral("MacroExecutionMode"),
                     QVariant::fromValue<qint16>(css::document::MacroExecMode::NEVER_EXECUTE)});
  }
  if (!given("UpdateDocMode")) {
    props.push_back({QStringLiteral("UpdateDocMode"),
                     QVariant::fromValue<qint16>(css::document::UpdateDocMode::NO_UPDATE)});
  }
  // The office opens a file of zero bytes as a new, empty document of the kind its name
  // suggests; converted, that would pass an empty table off as the file's content.
  const QUrl source(url);
  if (source.isLocalFile()) {
    const QFileInfo file(source.toLocalFile());
    if (!file.exists()) {
      throw OfficeError(QStringLiteral("The office could not open %1: the file does not exist.").arg(url));
    }
    if (file.isFile() && file.size() == 0) {
      throw OfficeError(QStringLiteral("The office could not open %1: the file is empty.").arg(url));
    }
    RemoveAbandonedLock(file.absoluteFilePath());
  }
  return props;
}

OfficeRef UnoOffice::Opened(OfficeRef document, const QString& url) {
  ++m_loadsSinceStart;
  if (!document) throw OfficeError(QStringLiteral("The office could not open %1.").arg(url));
  const QUrl source(url);
  m_openDocuments.push_back(
      {document.get(), source.isLocalFile() ? QFileInfo(source.toLocalFile()).absoluteFilePath() : QString()});
  return document;
}

OfficeRef UnoOffice::LoadComponentFromUrl(const OfficeRef& desktop, const QString& url,
                                          const QString& targetFrame, qint16 searchFlags,
                                          const std::vector<PropertyValue>& loadProperties) {
  std::vector<PropertyValue> props = PrepareLoad(url, loadProperties);
  // A headless office aborts when a document is loaded into a visible frame.
  if (Headless() && std::none_of(props.begin(), props.end(), [](const PropertyValue& p) {
        return p.name == QLatin1String("Hidden");
      })) {
    props.push_back({QStringLiteral("Hidden"), true});
  }
  return Watched("loadComponentFromURL", [&] {
    auto loader = As<css::frame::XComponentLoader>(desktop, "loadComponentFromURL");
    return Opened(Wrap(loader->loadComponentFromURL(ToOu(url), ToOu(targetFrame), searchFlags,
                                                    ToSequence(props))),
                  url);
  });
}

OfficeRef UnoOffice::GetCurrentController(const OfficeRef& document) {
  return Watched("getCurrentController", [&] {
    auto model = As<css::frame::XModel>(document, "getCurrentController");
    return Wrap(model->getCurrentController());
  });
}

OfficeRef UnoOffice::GetFrame(const OfficeRef& controller) {
  return Watched("getFrame", [&] {
    auto typed = As<css::frame::XController>(controller, "getFrame");
    return Wrap(typed->getFrame());
  });
}

bool UnoOffice::ExecuteDispatch(const OfficeRef& dispatcher, const OfficeRef& frame,
                                const QString& command, const QString& targetFrame,
                                qint16 searchFlags, const std::vector<PropertyValue>& arguments) {
  return Watched("executeDispatch", [&] {
    auto helper = As<css::frame::XDispatchHelper>(dispatcher, "executeDispatch");
    auto* object = dynamic_cast<UnoObject*>(frame.get());
    Reference<css::frame::XDispatchProvider> provider(
        object ? object->ref : Reference<uno::XInterface>(), UNO_QUERY);
    const uno::Any result = helper->executeDispatch(provider, ToOu(command), ToOu(targetFrame),
                                                    searchFlags, ToSequence(arguments));
    css::frame::DispatchResultEvent event;
    if (result >>= event) return event.State != css::frame::DispatchResultState::FAILURE;
    return true;
  });
}

void UnoOffice::Close(const OfficeRef& document, bool deliverOwnership) {
  Watched("Close", [&] {
    auto closeable = As<css::util::XCloseable>(document, "Close");
    closeable->close(deliverOwnership);
    std::erase_if(m_openDocuments, [&](const OpenDocument& d) { return d.object == document.get(); });
  });
}

void UnoOffice::StoreToUrl(const OfficeRef& document, const QString& url,
                           const std::vector<PropertyValue>& properties) {
  Watched("storeToURL", [&] {
    auto storable = As<css::frame::XStorable>(document, "storeToURL");
    storable->storeToURL(ToOu(url), ToSequence(properties));
  });
}

void UnoOffice::Shutdown() {
  if (m_connection && m_process.IsRunning()) {
    // A stuck office must not keep the program from ending.
    m_watchdog.Arm(std::chrono::seconds(5));
    try {
      auto desktop = m_connection->serviceManager->createInstanceWithContext(
          "com.sun.star.frame.Desktop", m_connection->remoteContext);
      Reference<css::frame::XDesktop> typed(desktop, UNO_QUERY);
      if (typed.is()) typed->terminate();
    } catch (const uno::Exception&) {
      // A dead or stuck office is killed below.
    }
    m_watchdog.Disarm();
  }
  m_connection.reset();
  m_process.Stop();
  ForgetOffice();
}

void UnoOffice::Abort() { m_process.Kill(); }

}  // namespace tessaly

// Shared with the calls defined in the other files of the UNO layer (UnoReferences.h).
namespace tessaly {

void UnoOffice::WatchedCall(const char* what, const std::function<void()>& call) {
  Watched(what, call);
}

css::uno::Reference<css::uno::XInterface> UnoInterfaceOf(const OfficeRef& object) {
  auto* uno = dynamic_cast<UnoObject*>(object.get());
  return uno ? uno->ref : css::uno::Reference<css::uno::XInterface>();
}

rtl::OUString UnoString(const QString& text) { return ToOu(text); }

QString QtString(const rtl::OUString& text) { return FromOu(text); }

}  // namespace tessaly
