#include "service/ServicePage.h"

#include <QCryptographicHash>

#include "service/ServicePageText.h"

namespace tessaly::ServicePage {

QByteArray Html() { return QByteArray::fromRawData(kServicePageText, sizeof kServicePageText - 1); }

QByteArray ContentSecurityPolicy() {
  // The one inline script is allowed by its digest, so an injected one would not run.
  static const QByteArray policy = [] {
    const QByteArray page = Html();
    const qsizetype open = page.indexOf("<script>") + 8;
    const QByteArray script = page.mid(open, page.indexOf("</script>") - open);
    return QByteArrayLiteral("default-src 'none'; script-src 'sha256-") +
           QCryptographicHash::hash(script, QCryptographicHash::Sha256).toBase64() +
           QByteArrayLiteral(
               "'; style-src 'unsafe-inline'; connect-src 'self'; "
               "img-src data: blob:; frame-src 'self' blob:; base-uri 'none'; "
               "form-action 'none'; frame-ancestors 'none'");
  }();
  return policy;
}

}  // namespace tessaly::ServicePage
