#include "office/OfficeProfileSetup.h"

#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNameReplace.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/util/XChangesBatch.hpp>
#include <com/sun/star/util/XFlushable.hpp>
#include <rtl/ustring.hxx>

namespace tessaly {

namespace uno = css::uno;
using uno::Reference;

namespace {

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
  path.getArray()[0] <<=
      css::beans::NamedValue("nodepath", uno::Any(rtl::OUString::createFromAscii(nodePath)));
  return Reference<Interface>(
      provider->createInstanceWithArguments(
          forUpdate ? rtl::OUString("com.sun.star.configuration.ConfigurationUpdateAccess")
                    : rtl::OUString("com.sun.star.configuration.ConfigurationAccess"),
          path),
      uno::UNO_QUERY_THROW);
}

}  // namespace

// Documents can link to pictures on any web server, which the office fetches while it
// converts them, whatever the load properties say. Our offices only convert: every web
// request goes to a proxy that is not there, and fails at once.
void OfficeProfileSetup::KeepOffTheNetwork(const Reference<uno::XComponentContext>& remote) {
  const auto settings = ConfigurationNode<css::container::XNameReplace>(
      ConfigurationProvider(remote), "/org.openoffice.Inet/Settings", true);
  constexpr sal_Int32 kManualProxy = 1;
  settings->replaceByName("ooInetProxyType", uno::Any(kManualProxy));
  for (const char* scheme : {"HTTP", "HTTPS", "FTP"}) {
    const rtl::OUString name =
        rtl::OUString::createFromAscii("ooInet") + rtl::OUString::createFromAscii(scheme);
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
void OfficeProfileSetup::MarkSetUp(const Reference<uno::XComponentContext>& remote) {
  try {
    const auto provider = ConfigurationProvider(remote);
    const char* const productPath = "/org.openoffice.Setup/Product";
    const auto product =
        ConfigurationNode<css::container::XNameAccess>(provider, productPath, false);
    rtl::OUString version;
    rtl::OUString recorded;
    product->getByName("ooSetupVersion") >>= version;
    product->getByName("ooSetupLastVersion") >>= recorded;
    if (version.isEmpty() || recorded == version) return;
    const auto update =
        ConfigurationNode<css::container::XNameReplace>(provider, productPath, true);
    update->replaceByName("ooSetupLastVersion", uno::Any(version));
    Reference<css::util::XChangesBatch>(update, uno::UNO_QUERY_THROW)->commitChanges();
    // Written now: an office that is killed later would otherwise lose it.
    Reference<css::util::XFlushable>(provider, uno::UNO_QUERY_THROW)->flush();
  } catch (const uno::Exception&) {
    // Only later starts are slower.
  }
}

}  // namespace tessaly
