#include "office/TextEncodingNumber.h"

#include <rtl/tencinfo.h>
#include <rtl/textenc.h>

#include <algorithm>

namespace tessaly {

int TextEncodingNumber(const QString& name) {
  const QByteArray ascii = name.trimmed().toUtf8();
  if (ascii.isEmpty() || ascii.size() > 40 ||
      std::any_of(ascii.begin(), ascii.end(), [](char c) { return c <= ' ' || c > '~'; }))
    return -1;
  // The office's names are the MIME ones; iconv also has its own spellings ("UTF8",
  // "ISO_8859-15", "CP1252"), which are the Unix names the office knows.
  const QByteArray lower = ascii.toLower();
  // UTF-16 without an order is what iconv reads by its byte-order mark, as the office's
  // "Unicode" does.
  if (lower == "utf-16" || lower == "utf16" || lower == "ucs-2") return RTL_TEXTENCODING_UNICODE;
  rtl_TextEncoding found = rtl_getTextEncodingFromMimeCharset(ascii.constData());
  if (found == RTL_TEXTENCODING_DONTKNOW)
    found = rtl_getTextEncodingFromUnixCharset(ascii.constData());
  if (found == RTL_TEXTENCODING_DONTKNOW && lower.startsWith("cp")) {
    bool number = false;
    const uint page = lower.mid(2).toUInt(&number);
    if (number) found = rtl_getTextEncodingFromWindowsCodePage(page);
  }
  return found == RTL_TEXTENCODING_DONTKNOW ? -1 : static_cast<int>(found);
}

}  // namespace tessaly
