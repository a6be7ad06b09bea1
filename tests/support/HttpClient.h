#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

namespace tessaly {

/// One HTTP request of a test, over TCP or a Unix socket.
struct HttpCall {
  QByteArray method = "GET";
  /// "http://HOST:PORT/path?query"; over a Unix socket the host is ignored.
  QString url;
  /// Empty: TCP.
  QString unixSocket;
  QByteArray body;
  /// "Name: value" lines.
  QList<QByteArray> headers;
  int timeoutSeconds = 300;
};

struct HttpReply {
  /// 0 when no answer came; `error` then says why.
  long status = 0;
  QByteArray contentType;
  QByteArray body;
  QString error;
  /// The answer's header lines as sent, names in lower case.
  QList<std::pair<QByteArray, QByteArray>> headers;

  /// The value of the header `lowerCaseName` (the last one of that name); empty when none.
  QByteArray Header(const QByteArray& lowerCaseName) const;
};

/// Sends `call` through libcurl and waits (at most its timeout) for the whole answer.
HttpReply Fetch(const HttpCall& call);

/// The `error` member of a JSON failure answer.
QString ErrorOf(const HttpReply& reply);

}  // namespace tessaly
