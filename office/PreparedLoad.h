#pragma once

// For the office layer's own use: a load as the document rules let it through.

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/uno/Sequence.hxx>
#include <rtl/ustring.hxx>
#include <vector>

#include "office/OfficeTypes.h"

namespace tessaly {

/// An import filter of the office, as far as a load needs to know it.
struct ImportFilter {
  rtl::OUString name;
  rtl::OUString type;
  rtl::OUString documentService;
  bool isTemplate = false;
};

struct PreparedLoad {
  /// The caller's properties with the rules' own added.
  std::vector<PropertyValue> properties;
  /// The media descriptor as the type detection left it (the stream it opened, say).
  css::uno::Sequence<css::beans::PropertyValue> detected;
  ImportFilter filter;
};

}  // namespace tessaly
