#pragma once

#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/XComponentContext.hpp>

namespace tessaly {

/// The UNO runtime inside this program: one local component context for all offices,
/// made when first needed and disposed when the program ends.
class UnoRuntime {
 public:
  /// The context; raises OfficeError when the runtime cannot be started.
  static css::uno::Reference<css::uno::XComponentContext> Context();
};

}  // namespace tessaly
