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
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(PrintableText(text).toStdString(), shown.toStdString());
  }
}

}  // namespace
}  // namespace tessaly
