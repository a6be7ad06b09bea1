#pragma once

#include <QByteArray>

namespace tessaly::RequestId {

/// The longest id taken from a client.
constexpr int kMaxLength = 128;

/// The id a request is known by in its answer and in the log: the client's own
/// (X-Request-Id) when it is 1 to kMaxLength printable ASCII characters without spaces,
/// else a new one.
QByteArray Of(const QByteArray& fromClient);

/// A new id: 32 hexadecimal digits from the system's random source.
QByteArray Make();

}  // namespace tessaly::RequestId
