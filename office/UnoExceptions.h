#pragma once

// UNO exceptions do not derive from std::exception: one that leaves the office layer ends
// the program. Every UNO call runs inside Translated.
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/task/ErrorCodeIOException.hpp>
#include <com/sun/star/uno/Exception.hpp>
#include <cppuhelper/bootstrap.hxx>

#include "office/OfficeConnectionLost.h"
#include "office/RefusalReason.h"
#include "office/UnoValues.h"

namespace tessaly {

/// Runs `call` and turns every UNO failure into OfficeError (OfficeConnectionLost for a
/// disposed object), naming the call `what`.
template <class Call>
auto Translated(const char* what, Call&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const css::lang::DisposedException& e) {
    throw OfficeConnectionLost(QStringLiteral("%1: the connection to the office was lost "
                                              "(the office may have crashed or been closed). %2")
                                   .arg(QString::fromLatin1(what), FromOu(e.Message))
                                   .trimmed(),
                               QString::fromLatin1(what), FromOu(e.Message));
  } catch (const css::task::ErrorCodeIOException& e) {
    // The office's words name where in its sources it failed: the user is told what its
    // error code means where that says something, and the words go to --verbose.
    const QString message = FromOu(e.Message).trimmed();
    const QString reason = RefusalReason::OfficeErrorCode(static_cast<sal_uInt32>(e.ErrCode));
    if (reason.isEmpty())
      throw OfficeError(QStringLiteral("%1: %2").arg(QString::fromLatin1(what), message));
    throw OfficeError(QStringLiteral("%1: %2").arg(QString::fromLatin1(what), reason), message);
  } catch (const css::uno::Exception& e) {
    QString message = FromOu(e.Message).trimmed();
    if (message.isEmpty()) message = QStringLiteral("the office reported an error");
    throw OfficeError(QStringLiteral("%1: %2").arg(QString::fromLatin1(what), message));
  } catch (const cppu::BootstrapException& e) {
    throw OfficeError(QStringLiteral("%1: the UNO runtime could not be started: %2")
                          .arg(QString::fromLatin1(what), FromOu(e.getMessage())));
  }
}

}  // namespace tessaly
