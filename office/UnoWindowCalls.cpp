// The window's late-bound calls, each watched and translated by the session.
#include <com/sun/star/frame/DispatchResultEvent.hpp>
#include <com/sun/star/frame/DispatchResultState.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDispatchHelper.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include "office/DocumentRules.h"
#include "office/PreparedLoad.h"
#include "office/RefusalReason.h"
#include "office/UnoDocument.h"
#include "office/UnoOffice.h"
#include "office/UnoSession.h"
#include "office/UnoValues.h"
#include "platform/NativePath.h"
#include "platform/PathText.h"

namespace tessaly {

namespace uno = css::uno;
using uno::Reference;

// Connects first, so the service manager it wraps belongs to the running session; an empty
// reference comes back as null.
OfficeRef UnoOffice::CreateServiceManager() {
  m_session->Connect();
  return Wrap(m_session->ServiceManager());
}

OfficeRef UnoOffice::CreateInstance(const OfficeRef& serviceManager, const QString& serviceName) {
  return m_session->Watched({}, "createInstance", [&] {
    auto factory = As<css::lang::XMultiComponentFactory>(serviceManager, "createInstance");
    auto instance =
        factory->createInstanceWithContext(ToOu(serviceName), m_session->RemoteContext());
    // An unknown service name yields an empty reference rather than an exception; it is turned
    // into an OfficeError naming the service.
    if (!instance.is()) {
      throw OfficeError(QStringLiteral("The office has no service %1.").arg(serviceName));
    }
    return Wrap(instance);
  });
}

PropertyValue UnoOffice::BridgeGetStruct(const OfficeRef& serviceManager, const QString& typeName) {
  // Asking the service manager for its interface goes over the bridge, too.
  return m_session->Watched({}, "Bridge_GetStruct", [&] {
    // This only checks that the object is a service manager. Just the PropertyValue type name is
    // accepted, and the result is always an empty PropertyValue.
    As<css::lang::XMultiComponentFactory>(serviceManager, "Bridge_GetStruct");
    if (typeName != QLatin1String("com.sun.star.beans.PropertyValue")) {
      throw OfficeError(QStringLiteral("Unknown structure type %1.").arg(typeName));
    }
    return PropertyValue{};
  });
}

OfficeRef UnoOffice::LoadComponentFromUrl(const OfficeRef& desktop, const QString& url,
                                          const QString& targetFrame, qint16 searchFlags,
                                          const std::vector<PropertyValue>& loadProperties) {
  // The name used in failure texts is the file name for a file URL, else the whole URL.
  const QString path = NativePath::FromFileUrl(url);
  const QString name = path.isEmpty() ? url : FileNameOf(path);
  // Prepared outside the watch; the office is given load.properties, not the caller's
  // loadProperties.
  const PreparedLoad load =
      m_rules->Prepare(url, loadProperties, DocumentRules::Frame::Framed, "loadComponentFromURL");
  return m_session->Watched(name, "loadComponentFromURL", [&]() -> OfficeRef {
    auto loader = As<css::frame::XComponentLoader>(desktop, "loadComponentFromURL");
    auto document = loader->loadComponentFromURL(ToOu(url), ToOu(targetFrame), searchFlags,
                                                 ToSequence(load.properties));
    // Counted before the empty check, so a load the office refuses counts too.
    m_session->CountLoad();
    if (!document.is()) {
      // For a file, the package is inspected to say why it failed; a URL that is not a file gets
      // no reason.
      throw OfficeError(DocumentRules::CouldNotOpen(
          url, path.isEmpty() ? QString() : RefusalReason::PackageFault(path)));
    }
    // Tracked in the session's documents together with its path, so Close can later remove it by
    // id.
    return UnoDocument::Track(document, m_session->Documents(), path);
  });
}

OfficeRef UnoOffice::GetCurrentController(const OfficeRef& document) {
  return m_session->Watched({}, "getCurrentController", [&] {
    auto model = As<css::frame::XModel>(document, "getCurrentController");
    return Wrap(model->getCurrentController());
  });
}

OfficeRef UnoOffice::GetFrame(const OfficeRef& controller) {
  return m_session->Watched({}, "getFrame", [&] {
    auto typed = As<css::frame::XController>(controller, "getFrame");
    return Wrap(typed->getFrame());
  });
}

bool UnoOffice::ExecuteDispatch(const OfficeRef& dispatcher, const OfficeRef& frame,
                                const QString& command, const QString& targetFrame,
                                qint16 searchFlags, const std::vector<PropertyValue>& arguments) {
  return m_session->Watched({}, "executeDispatch", [&] {
    auto helper = As<css::frame::XDispatchHelper>(dispatcher, "executeDispatch");
    // A frame that is null or not a UNO object gives an empty provider rather than an error,
    // unlike the dispatcher.
    auto* object = dynamic_cast<UnoObject*>(frame.get());
    Reference<css::frame::XDispatchProvider> provider(
        object ? object->ref : Reference<uno::XInterface>(), uno::UNO_QUERY);
    const uno::Any result = helper->executeDispatch(provider, ToOu(command), ToOu(targetFrame),
                                                    searchFlags, ToSequence(arguments));
    css::frame::DispatchResultEvent event;
    // Only a result carrying a FAILURE state counts as failed; a dispatch that returns nothing or
    // some other value counts as done.
    if (result >>= event) return event.State != css::frame::DispatchResultState::FAILURE;
    return true;
  });
}

void UnoOffice::Close(const OfficeRef& document, bool deliverOwnership) {
  m_session->Watched({}, "Close", [&] {
    auto closeable = As<css::util::XCloseable>(document, "Close");
    closeable->close(deliverOwnership);
    // Only documents loaded through Track are removed from the session's list; other closeable
    // objects are just closed. Removal follows close, so a close that throws leaves the entry in
    // place.
    if (auto* loaded = dynamic_cast<UnoDocument*>(document.get())) {
      m_session->Documents()->Remove(loaded->id);
    }
  });
}

}  // namespace tessaly
