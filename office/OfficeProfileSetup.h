#pragma once

#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/XComponentContext.hpp>

namespace tessaly {

/// What a newly connected office of ours gets written into its private profile.
class OfficeProfileSetup {
 public:
  /// Sends every web request of the office to a proxy that is not there. Raises UNO
  /// exceptions.
  static void KeepOffTheNetwork(const css::uno::Reference<css::uno::XComponentContext>& remote);
  /// Records the profile as set up for the office's version; never fails.
  static void MarkSetUp(const css::uno::Reference<css::uno::XComponentContext>& remote);
};

}  // namespace tessaly
