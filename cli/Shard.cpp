/*
 * Parses a --shard K/N argument into a checked pair and maps a relative path to its shard by
 * hashing the path, so every run places a path alike.
 */
#include "cli/Shard.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace tessaly {

std::optional<Shard> Shard::Parse(const QString& text, QString* error) {
  // Spaces around the numbers pass, but a sign such as "-1/3" does not match and so gets the K/N
  // message.
  static const QRegularExpression form(QStringLiteral("^\\s*(\\d+)\\s*/\\s*(\\d+)\\s*$"));
  const QRegularExpressionMatch match = form.match(text);
  bool indexOk = false;
  bool countOk = false;
  const int index = match.hasMatch() ? match.captured(1).toInt(&indexOk) : 0;
  const int count = match.hasMatch() ? match.captured(2).toInt(&countOk) : 0;
  if (!indexOk || !countOk) {
    *error =
        QStringLiteral("--shard needs K/N, two whole numbers such as 1/4, not \"%1\"").arg(text);
    return std::nullopt;
  }
  if (count < 1 || index < 1 || index > count) {
    *error = QStringLiteral("--shard %1: K must lie between 1 and N").arg(text);
    return std::nullopt;
  }
  return Shard(index, count);
}

int Shard::Of(const QString& relativePath, int count) {
  const QByteArray digest =
      QCryptographicHash::hash(relativePath.toUtf8(), QCryptographicHash::Sha1);
  quint64 value = 0;
  // The cast keeps a byte above 127 from sign-extending over the bits already read.
  for (int i = 0; i < 8; ++i) value = (value << 8) | static_cast<quint8>(digest[i]);
  return static_cast<int>(value % static_cast<quint64>(count)) + 1;
}

}  // namespace tessaly
