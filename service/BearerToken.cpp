/*
 * Loads a bearer token from a file and checks Authorization headers against it. Read keeps the
 * file's trimmed first line and refuses one under 16 characters. Matches hashes both sides with
 * SHA-256 and folds every byte difference into one value before deciding.
 */
#include "service/BearerToken.h"

#include <QCryptographicHash>
#include <QFile>

namespace tessaly {

QByteArray BearerToken::Read(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot read the token file %1: %2").arg(path, file.errorString());
    return {};
  }
  const QByteArray token = file.readLine(4096).trimmed();
  if (token.size() < 16) {
    *error = QStringLiteral(
                 "the token file %1 holds no token of at least 16 characters on its "
                 "first line")
                 .arg(path);
    return {};
  }
  return token;
}

bool BearerToken::Matches(const QByteArray& authorization, const QByteArray& token) {
  static const QByteArray kScheme = QByteArrayLiteral("bearer ");
  // An empty token matches nothing, not even a header that carries nothing after the scheme.
  if (token.isEmpty()) return false;
  const bool schemeOk = authorization.left(kScheme.size()).toLower() == kScheme;
  const QByteArray offered = authorization.mid(kScheme.size()).trimmed();
  // Comparing digests of equal length: the time tells neither the token's length nor how
  // much of it was guessed right.
  const QByteArray a = QCryptographicHash::hash(offered, QCryptographicHash::Sha256);
  const QByteArray b = QCryptographicHash::hash(token, QCryptographicHash::Sha256);
  unsigned char difference = 0;
  for (qsizetype i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  // The scheme is judged only here, after the hashing, so a header with a wrong scheme takes the
  // same time.
  return schemeOk && difference == 0;
}

}  // namespace tessaly
