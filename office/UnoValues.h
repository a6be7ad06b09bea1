#pragma once

// Values and objects crossing between Qt and UNO. For the office layer's own use: the
// rest of the program sees only the types of office/OfficeTypes.h.
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/Sequence.hxx>
#include <com/sun/star/uno/XInterface.hpp>
#include <rtl/ustring.hxx>

#include "office/OfficeTypes.h"

namespace tessaly {

rtl::OUString ToOu(const QString& text);
QString FromOu(const rtl::OUString& text);
css::uno::Any ToAny(const QVariant& value);
css::uno::Sequence<css::beans::PropertyValue> ToSequence(const std::vector<PropertyValue>& props);

/// An office object as the office interfaces hand it out.
struct UnoObject : OfficeObject {
  explicit UnoObject(css::uno::Reference<css::uno::XInterface> r) : ref(std::move(r)) {}
  css::uno::Reference<css::uno::XInterface> ref;
};

/// Nothing for an empty reference.
OfficeRef Wrap(const css::uno::Reference<css::uno::XInterface>& ref);

/// The object's interface, or OfficeError naming the call when it has none.
template <class Interface>
css::uno::Reference<Interface> As(const OfficeRef& object, const char* what) {
  auto* uno = dynamic_cast<UnoObject*>(object.get());
  css::uno::Reference<Interface> typed(uno ? uno->ref : css::uno::Reference<css::uno::XInterface>(),
                                       css::uno::UNO_QUERY);
  if (!typed.is()) {
    throw OfficeError(
        QStringLiteral("The office object does not support %1.").arg(QString::fromLatin1(what)));
  }
  return typed;
}

}  // namespace tessaly
