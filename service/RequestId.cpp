#include "service/RequestId.h"

#include <QRandomGenerator>
#include <algorithm>

namespace tessaly::RequestId {

QByteArray Of(const QByteArray& fromClient) {
  // Printable only: the id goes into an answer header and into log lines, where a control
  // character could forge another line or header.
  const bool usable =
      !fromClient.isEmpty() && fromClient.size() <= kMaxLength &&
      std::all_of(fromClient.begin(), fromClient.end(), [](char c) { return c > ' ' && c < 127; });
  return usable ? fromClient : Make();
}

QByteArray Make() {
  quint64 words[2];
  QRandomGenerator::system()->fillRange(words);
  return QByteArray::number(words[0], 16).rightJustified(16, '0') +
         QByteArray::number(words[1], 16).rightJustified(16, '0');
}

}  // namespace tessaly::RequestId
