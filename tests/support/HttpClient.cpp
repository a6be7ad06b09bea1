/*
 * Sends one HTTP request through a fresh libcurl easy handle and gathers the reply. Collect
 * appends body bytes and CollectHeader splits header lines into lower-case name/value pairs, both
 * writing straight into the HttpReply being returned. Header and ErrorOf read that reply
 * afterwards.
 */
#include "tests/support/HttpClient.h"

#include <curl/curl.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace tessaly {

namespace {

size_t Collect(char* data, size_t size, size_t count, void* target) {
  static_cast<QByteArray*>(target)->append(data, static_cast<qsizetype>(size * count));
  // Returning fewer bytes than given would make libcurl abort the transfer.
  return size * count;
}

// One header line of the answer; the status line and the blank line end are left out.
size_t CollectHeader(char* data, size_t size, size_t count, void* target) {
  const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
  const qsizetype colon = line.indexOf(':');
  // A non-empty name must come before the colon; "HTTP/1.1 200 OK" has no colon and is skipped.
  if (colon > 0) {
    static_cast<QList<std::pair<QByteArray, QByteArray>>*>(target)->append(
        {line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
  }
  return size * count;
}

// Once per program, before any thread uses libcurl.
const bool kCurlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;

}  // namespace

HttpReply Fetch(const HttpCall& call) {
  HttpReply reply;
  CURL* curl = kCurlReady ? curl_easy_init() : nullptr;
  if (curl == nullptr) {
    reply.error = QStringLiteral("libcurl cannot be used");
    return reply;
  }
  const QByteArray url = call.url.toUtf8();
  const QByteArray socket = call.unixSocket.toUtf8();
  curl_easy_setopt(curl, CURLOPT_URL, url.constData());
  if (!socket.isEmpty()) curl_easy_setopt(curl, CURLOPT_UNIX_SOCKET_PATH, socket.constData());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, call.method.constData());
  // libcurl keeps only a pointer to the body, so call.body must stay alive until curl_easy_perform
  // returns.
  if (call.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body.size()));
  }
  curl_slist* headers = nullptr;
  // No waiting for "100 Continue" before a body, unless the call asks for it.
  const bool expects =
      std::any_of(call.headers.begin(), call.headers.end(),
                  [](const QByteArray& h) { return h.toLower().startsWith("expect:"); });
  // An empty "Expect:" header removes the one libcurl would otherwise add when sending a body.
  if (!expects) headers = curl_slist_append(headers, "Expect:");
  for (const QByteArray& header : call.headers)
    headers = curl_slist_append(headers, header.constData());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(call.timeoutSeconds));
  // Keeps libcurl from using signals for its timeout, which libcurl requires when more than one
  // thread uses it.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CollectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  const CURLcode result = curl_easy_perform(curl);
  if (result == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    const char* type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    // type points into the handle, so it is copied here, before curl_easy_cleanup frees it.
    if (type) reply.contentType = type;
  } else {
    reply.error = QString::fromUtf8(curl_easy_strerror(result));
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}

QByteArray HttpReply::Header(const QByteArray& lowerCaseName) const {
  QByteArray value;
  for (const auto& [name, text] : headers) {
    // No break: a later header of the same name replaces an earlier one.
    if (name == lowerCaseName) value = text;
  }
  return value;
}

QString ErrorOf(const HttpReply& reply) {
  // Empty when the body is not a JSON object or has no string "error" member.
  return QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("error")).toString();
}

}  // namespace tessaly
