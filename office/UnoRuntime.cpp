#include "office/UnoRuntime.h"

#include <com/sun/star/lang/XComponent.hpp>
#include <cppuhelper/bootstrap.hxx>

#include "office/UnoValues.h"

namespace tessaly {

namespace uno = css::uno;

namespace {

// Disposes the context at the end of the program: its services and the bridges they
// hold are shut down in order instead of being cut off.
struct ContextHolder {
  ContextHolder() {
    const QString program = QStringLiteral(TESSALY_UNO_PROGRAM_DIR);
    // A context that knows the office API types: without them, calls on office
    // interfaces crash the client.
    if (qEnvironmentVariableIsEmpty("URE_MORE_TYPES")) {
      qputenv("URE_MORE_TYPES",
              ("file://" + program + QStringLiteral("/types/offapi.rdb")).toUtf8());
    }
    try {
      context = cppu::defaultBootstrap_InitialComponentContext(
          ToOu(QStringLiteral("file://") + program + QStringLiteral("/unorc")));
    } catch (const cppu::BootstrapException& e) {
      throw OfficeError(
          QStringLiteral("The UNO runtime could not be started: %1").arg(FromOu(e.getMessage())));
    } catch (const uno::Exception& e) {
      throw OfficeError(
          QStringLiteral("The UNO runtime could not be started: %1").arg(FromOu(e.Message)));
    }
  }
  ~ContextHolder() {
    try {
      uno::Reference<css::lang::XComponent> component(context, uno::UNO_QUERY);
      if (component.is()) component->dispose();
    } catch (const uno::Exception&) {
      // The program ends either way.
    }
  }
  uno::Reference<uno::XComponentContext> context;
};

}  // namespace

uno::Reference<uno::XComponentContext> UnoRuntime::Context() {
  static ContextHolder holder;
  return holder.context;
}

}  // namespace tessaly
