#pragma once

// What the office's UNO calls share: value conversion between Qt and UNO, the office
// objects handed out, and the translation of UNO failures into OfficeError, watched by
// the call watchdog. Only the office layer's own sources include this.

#include "office/UnoOffice.h"

#include <QString>
#include <QVariant>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/XTypeDetection.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/uno/Exception.hpp>
#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/Sequence.hxx>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/uno/XInterface.hpp>
#include <rtl/ustring.hxx>

#include <map>
#include <memory>
#include <type_traits>
#include <vector>

namespace tessaly {

namespace uno = css::uno;
using uno::Reference;
using uno::UNO_QUERY;

inline rtl::OUString ToOu(const QString& text) {
  return rtl::OUString(reinterpret_cast<const sal_Unicode*>(text.utf16()), text.size());
}

inline QString FromOu(const rtl::OUString& text) {
  return QString(reinterpret_cast<const QChar*>(text.getStr()), text.getLength());
}

struct UnoObject : OfficeObject {
  explicit UnoObject(Reference<uno::XInterface> r) : ref(std::move(r)) {}
  Reference<uno::XInterface> ref;
};

inline OfficeRef Wrap(const Reference<uno::XInterface>& ref) {
  if (!ref.is()) return nullptr;
  return std::make_shared<UnoObject>(ref);
}

template <class Interface>
Reference<Interface> As(const OfficeRef& object, const char* what) {
  auto* uno = dynamic_cast<UnoObject*>(object.get());
  Reference<Interface> typed(uno ? uno->ref : Reference<uno::XInterface>(), UNO_QUERY);
  if (!typed.is()) {
    throw OfficeError(QStringLiteral("The office object does not support %1.")
                          .arg(QString::fromLatin1(what)));
  }
  return typed;
}

inline uno::Any ToAny(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Bool: return uno::Any(value.toBool());
    case QMetaType::Short: return uno::Any(static_cast<sal_Int16>(value.value<qint16>()));
    case QMetaType::Int: return uno::Any(static_cast<sal_Int32>(value.toInt()));
    case QMetaType::Double: return uno::Any(value.toDouble());
    default: return uno::Any(ToOu(value.toString()));
  }
}

inline uno::Sequence<css::beans::PropertyValue> ToSequence(const std::vector<PropertyValue>& props) {
  uno::Sequence<css::beans::PropertyValue> seq(static_cast<sal_Int32>(props.size()));
  auto* out = seq.getArray();
  for (size_t i = 0; i < props.size(); ++i) {
    out[i].Name = ToOu(props[i].name);
    out[i].Value = ToAny(props[i].value);
  }
  return seq;
}

// An object of the office was disposed: the whole office, when the connection is gone, or
// only that object (the frame of a document closed before, say).
struct OfficeConnectionLost : OfficeError {
  OfficeConnectionLost(const QString& description, QString what, QString detail)
      : OfficeError(description), call(std::move(what)), message(std::move(detail)) {}
  QString call;
  QString message;
};

// Runs one call into the office and turns every UNO failure into our error type.
template <class Call>
auto Guarded(const char* what, Call&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const css::lang::DisposedException& e) {
    throw OfficeConnectionLost(QStringLiteral("%1: the connection to the office was lost "
                                              "(the office may have crashed or been closed). %2")
                                   .arg(QString::fromLatin1(what), FromOu(e.Message))
                                   .trimmed(),
                               QString::fromLatin1(what), FromOu(e.Message));
  } catch (const uno::Exception& e) {
    QString message = FromOu(e.Message).trimmed();
    if (message.isEmpty()) message = QStringLiteral("the office reported an error");
    throw OfficeError(QStringLiteral("%1: %2").arg(QString::fromLatin1(what), message));
  }
}

// An import filter of the office, as far as a frameless load needs to know it.
struct ImportFilter {
  rtl::OUString name;
  rtl::OUString type;
  rtl::OUString documentService;
  bool isTemplate = false;
};

// Asked of the office once per connection by frameless loads.
struct ImportFilterLookup {
  Reference<css::document::XTypeDetection> typeDetection;
  Reference<css::container::XNameAccess> filters;
  std::map<rtl::OUString, ImportFilter> known;
};

struct UnoOffice::Connection {
  Reference<uno::XComponentContext> remoteContext;
  Reference<css::lang::XMultiComponentFactory> serviceManager;
  ImportFilterLookup importFilters;
};

template <class Call>
auto UnoOffice::Watched(const char* what, Call&& call) -> decltype(call()) {
  m_watchdog.Arm();
  try {
    if constexpr (std::is_void_v<decltype(call())>) {
      Guarded(what, call);
      m_watchdog.Disarm();
    } else {
      auto result = Guarded(what, call);
      m_watchdog.Disarm();
      return result;
    }
  } catch (const OfficeConnectionLost& lost) {
    const bool stopped = m_watchdog.Disarm();
    if (!stopped && OfficeAnswers()) {
      throw OfficeError(QStringLiteral("%1: the office object is no longer there (its document was "
                                       "closed, or the office that held it ended). %2")
                            .arg(lost.call, lost.message)
                            .trimmed());
    }
    // The next call that needs the office starts a new one.
    ForgetOffice();
    if (stopped) {
      throw OfficeError(QStringLiteral("%1: the office did not answer within %2 s and was stopped.")
                            .arg(QString::fromLatin1(what))
                            .arg(m_watchdog.Timeout().count() / 1000));
    }
    throw;
  } catch (const OfficeError&) {
    if (m_watchdog.Disarm()) {
      // The office was stopped under the call, whatever error the call then saw.
      ForgetOffice();
      throw OfficeError(QStringLiteral("%1: the office did not answer within %2 s and was stopped.")
                            .arg(QString::fromLatin1(what))
                            .arg(m_watchdog.Timeout().count() / 1000));
    }
    throw;
  } catch (...) {
    m_watchdog.Disarm();
    throw;
  }
}

}  // namespace tessaly
