/*
 * Converts strings, variants and property lists between Qt and UNO, and wraps UNO references as
 * office objects. Strings pass as UTF-16 code units with no re-encoding. A variant becomes a bool,
 * a 16- or 32-bit integer, a double, or else its string form.
 */
#include "office/UnoValues.h"

namespace tessaly {

namespace uno = css::uno;

rtl::OUString ToOu(const QString& text) {
  return rtl::OUString(reinterpret_cast<const sal_Unicode*>(text.utf16()), text.size());
}

QString FromOu(const rtl::OUString& text) {
  return QString(reinterpret_cast<const QChar*>(text.getStr()), text.getLength());
}

uno::Any ToAny(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Bool:
      return uno::Any(value.toBool());
    case QMetaType::Short:
      return uno::Any(static_cast<sal_Int16>(value.value<qint16>()));
    case QMetaType::Int:
      return uno::Any(static_cast<sal_Int32>(value.toInt()));
    case QMetaType::Double:
      return uno::Any(value.toDouble());
    // Any other type, a qint64 among them, is sent as its toString text rather than as a number.
    default:
      return uno::Any(ToOu(value.toString()));
  }
}

uno::Sequence<css::beans::PropertyValue> ToSequence(const std::vector<PropertyValue>& props) {
  uno::Sequence<css::beans::PropertyValue> seq(static_cast<sal_Int32>(props.size()));
  auto* out = seq.getArray();
  for (size_t i = 0; i < props.size(); ++i) {
    out[i].Name = ToOu(props[i].name);
    out[i].Value = ToAny(props[i].value);
  }
  return seq;
}

OfficeRef Wrap(const uno::Reference<uno::XInterface>& ref) {
  if (!ref.is()) return nullptr;
  return std::make_shared<UnoObject>(ref);
}

}  // namespace tessaly
