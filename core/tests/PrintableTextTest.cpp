#include <gtest/gtest.h>

#include <QList>

#include "core/PrintableText.h"

namespace tessaly {
namespace {

TEST(PrintableTextTest, ControlCharactersBecomeEscapesAndTheRestStays) {
  const QList<std::pair<QString, QString>> cases = {
      {"plain name.ods", "plain name.ods"},
      {"Grüße — 報告.ods", "Grüße — 報告.ods"},
      {"line\nbreak\ttab\rreturn", "line\\nbreak\\ttab\\rreturn"},
      {"\x1b[31mred\x07", "\\x1b[31mred\\x07"},
      {QStringLiteral("del\u007f c1\u009b end"), "del\\x7f c1\\x9b end"},
      {QString(QChar(0)) + "nul", "\\x00nul"},
      // A byte of a name that is no UTF-8, as a path keeps it; a character beyond U+FFFF,
      // whose second half lies in the same range, stays.
      {QStringLiteral("caf") + QChar(0xDCE9) + QStringLiteral(".ods"), "caf\\xe9.ods"},
      {QString::fromUtf8("\xF0\x9F\x93\x8A.ods"), QString::fromUtf8("\xF0\x9F\x93\x8A.ods")},
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(PrintableText(text).toStdString(), shown.toStdString());
  }
}

}  // namespace
}  // namespace tessaly
