#include <gtest/gtest.h>

#include <QUrl>

#include "platform/NativePath.h"
#include "tests/support/CaseNames.h"

namespace tessaly {
namespace {

struct BytesCase {
  const char* label;
  QByteArray bytes;
  bool foreign;  // holds bytes that are no UTF-8
};

class NativePathBytesTest : public testing::TestWithParam<BytesCase> {};

// Whatever the system names a file, the name comes back byte for byte, and only names that
// are no UTF-8 differ from Qt's own reading of them.
TEST_P(NativePathBytesTest, KeepsEveryByte) {
  const BytesCase& c = GetParam();
  const QString text = NativePath::Decode(c.bytes);
  EXPECT_EQ(NativePath::Encode(text), c.bytes);
  EXPECT_EQ(NativePath::HoldsForeignBytes(text), c.foreign);
  if (!c.foreign) {
    EXPECT_EQ(text, QString::fromUtf8(c.bytes));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, NativePathBytesTest,
    testing::Values(BytesCase{"ascii", "/tmp/a b.ods", false},
                    BytesCase{"utf8",
                              "/tmp/Gr\xc3\xbc\xc3\x9f"
                              "e \xe6\x97\xa5.ods",
                              false},
                    BytesCase{"fourBytes", "/\xf0\x9f\x98\x80.ods", false},
                    BytesCase{"replacementItself", "/\xef\xbf\xbd.ods", false},
                    BytesCase{"latin1", "/tmp/caf\xe9.ods", true},
                    BytesCase{"strayContinuation", "/\x80\xbf", true},
                    BytesCase{"cutSequence", "/a\xe6\x97", true},
                    BytesCase{"overlongSlash", "/\xc0\xaf", true},
                    BytesCase{"encodedSurrogate", "/\xed\xa0\x80", true},
                    BytesCase{"beyondUnicode", "/\xf4\x90\x80\x80", true},
                    BytesCase{"foreignBeforeFourBytes", "/\xff\xf0\x9f\x98\x80\xfe", true},
                    BytesCase{"highBytes", "\xfe\xff", true}),
    CaseNames([](const BytesCase& c) { return QString::fromLatin1(c.label); }));

// Text that did not come from the system: a character beyond U+FFFF whose second half
// looks like a kept byte stays a character.
TEST(NativePathTest, PairedSurrogatesAreCharacters) {
  const QString text = QString::fromUtf8("\xf0\x90\xb2\x80");  // U+10C80: D803 DC80
  ASSERT_EQ(text.size(), 2);
  EXPECT_FALSE(NativePath::HoldsForeignBytes(text));
  EXPECT_EQ(NativePath::Encode(text), text.toUtf8());
}

// The office takes these URLs: the same as QUrl's for names of UTF-8, and the bytes of
// other names percent-encoded as they are.
TEST(NativePathTest, FileUrls) {
  QString every = QStringLiteral("/t/");
  for (char16_t c = 0x20; c < 0x7f; ++c) every += QChar(c);
  for (const QString& path : {every,
                              QString::fromUtf8("/home/u/Gr\xc3\xbc\xc3\x9f"
                                                "e/\xf0\x9f\x98\x80 1%.ods"),
                              QStringLiteral("/a/\x01\x7f#?.ods")}) {
    const QString url = NativePath::FileUrl(path);
    EXPECT_EQ(url, QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
    EXPECT_EQ(NativePath::FromFileUrl(url), path);
  }
  const QString foreign = NativePath::Decode("/in/caf\xe9 %/\xff.ods");
  EXPECT_EQ(NativePath::FileUrl(foreign), QStringLiteral("file:///in/caf%E9%20%25/%FF.ods"));
  EXPECT_EQ(NativePath::Encode(NativePath::FromFileUrl(NativePath::FileUrl(foreign))),
            QByteArray("/in/caf\xe9 %/\xff.ods"));
  EXPECT_EQ(NativePath::FromFileUrl(QStringLiteral("private:factory/scalc")), QString());
}

}  // namespace
}  // namespace tessaly
