#include "office/TextEncodingNumber.h"

#include <dlfcn.h>
#include <rtl/tencinfo.h>
#include <rtl/textenc.h>

#include <algorithm>

namespace tessaly {

namespace {

// The office runtime's names of encodings, from its base library. That library is loaded
// here when an encoding is first named, not with the program: a command that sends its
// files to a running service then maps none of the office runtime.
struct Charsets {
  decltype(&rtl_getTextEncodingFromMimeCharset) fromMime = nullptr;
  decltype(&rtl_getTextEncodingFromUnixCharset) fromUnix = nullptr;
  decltype(&rtl_getTextEncodingFromWindowsCodePage) fromWindows = nullptr;
};

const Charsets* LoadCharsets() {
  static const Charsets charsets = [] {
    Charsets found;
    void* sal = ::dlopen(TESSALY_UNO_PROGRAM_DIR "/libuno_sal.so.3", RTLD_NOW | RTLD_GLOBAL);
    if (sal == nullptr) return found;
    found.fromMime = reinterpret_cast<decltype(found.fromMime)>(
        ::dlsym(sal, "rtl_getTextEncodingFromMimeCharset"));
    found.fromUnix = reinterpret_cast<decltype(found.fromUnix)>(
        ::dlsym(sal, "rtl_getTextEncodingFromUnixCharset"));
    found.fromWindows = reinterpret_cast<decltype(found.fromWindows)>(
        ::dlsym(sal, "rtl_getTextEncodingFromWindowsCodePage"));
    return found;
  }();
  return charsets.fromMime && charsets.fromUnix && charsets.fromWindows ? &charsets : nullptr;
}

}  // namespace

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
  // Without the office's runtime no name is known.
  const Charsets* charsets = LoadCharsets();
  if (charsets == nullptr) return -1;
  rtl_TextEncoding found = charsets->fromMime(ascii.constData());
  if (found == RTL_TEXTENCODING_DONTKNOW) found = charsets->fromUnix(ascii.constData());
  if (found == RTL_TEXTENCODING_DONTKNOW && lower.startsWith("cp")) {
    bool number = false;
    const uint page = lower.mid(2).toUInt(&number);
    if (number) found = charsets->fromWindows(page);
  }
  return found == RTL_TEXTENCODING_DONTKNOW ? -1 : static_cast<int>(found);
}

}  // namespace tessaly
