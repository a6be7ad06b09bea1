#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <ostream>

#include "core/NumberedProcedure.h"
#include "shell/Scramble.h"

inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"';
  for (const QChar c : text) *out << '<' << static_cast<int>(c.unicode()) << '>';
  *out << '"';
}

namespace tessaly {
namespace {

const QString kKey = QStringLiteral("ravelkin");  // 114 97 118 101 108 107 105 110

QString Codes(const QList<int>& codes) {
  QString text;
  for (int code : codes) text.append(QChar(code));
  return text;
}

QString NoYieldScramble(const QString& text) {
  return Scramble::ScrambleText(text, kKey, [] {});
}
QString NoYieldUnscramble(const QString& text) {
  return Scramble::UnscrambleText(text, kKey, [] {});
}

struct KnownAnswer {
  const char* name;
  QString plain;
  QString scrambled;
};

void PrintTo(const KnownAnswer& row, std::ostream* out) { *out << row.name; }

class ScrambleKnownAnswerTest : public testing::TestWithParam<KnownAnswer> {};

// Worked out by hand from the key codes above.
INSTANTIATE_TEST_SUITE_P(
    ByHand, ScrambleKnownAnswerTest,
    testing::Values(
        // Ten characters: the ninth and tenth pair with the key's first two again.
        KnownAnswer{"KeyWraps", QStringLiteral("ABCDEFGHIJ"),
                    Codes({179, 163, 185, 169, 177, 177, 176, 182, 187, 171})},
        // 255 + 114 - 255 = 114; 254 + 97 - 255 = 96; 137 + 118 = 255 stays.
        KnownAnswer{"NearTheTop", Codes({255, 254, 137}), Codes({114, 96, 255})},
        // 138 + 118 = 256 becomes 1, the lowest code a result can have.
        KnownAnswer{"JustPastTheTop", Codes({1, 1, 138}), Codes({115, 98, 1})},
        KnownAnswer{"Empty", QString(), QString()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(ScrambleKnownAnswerTest, ScramblesAndUnscramblesToTheWorkedResult) {
  EXPECT_EQ(NoYieldScramble(GetParam().plain), GetParam().scrambled);
  EXPECT_EQ(NoYieldUnscramble(GetParam().scrambled), GetParam().plain);
}

TEST(ScrambleTest, UnscramblingTheFalseDefaultGivesNoPath) {
  // 97 - 97 = 0 becomes 255: a result of 0 or less gets 255 added.
  EXPECT_EQ(NoYieldUnscramble(QStringLiteral("False")), Codes({211, 255, 245, 14, 248}));
}

TEST(ScrambleTest, EveryCodeAtEveryKeyPositionComesBack) {
  // Eight copies in a row put each code against all eight key characters.
  QString text;
  for (int code = 1; code <= 255; ++code) text.append(QString(8, QChar(code)));
  const QString scrambled = NoYieldScramble(text);
  ASSERT_EQ(scrambled.size(), text.size());
  for (const QChar c : scrambled) ASSERT_TRUE(c.unicode() >= 1 && c.unicode() <= 255);
  EXPECT_EQ(NoYieldUnscramble(scrambled), text);
}

TEST(ScrambleTest, YieldsOncePerCharacter) {
  int yields = 0;
  const QString text = QStringLiteral("/opt/t/Samples/a.ods|/opt/t/Samples/b.ods");
  const QString scrambled = Scramble::ScrambleText(text, kKey, [&] { ++yields; });
  EXPECT_EQ(yields, text.size());
  yields = 0;
  Scramble::UnscrambleText(scrambled, kKey, [&] { ++yields; });
  EXPECT_EQ(yields, text.size());
}

TEST(ScrambleTest, TooLongOrWideTextsFail) {
  const QString longest(Scramble::kMaxLength, u'a');
  EXPECT_EQ(NoYieldUnscramble(NoYieldScramble(longest)), longest);
  const QString tooLong = longest + u'a';
  EXPECT_THROW(NoYieldScramble(tooLong), StepFailure);
  EXPECT_THROW(NoYieldUnscramble(tooLong), StepFailure);

  // A hand-edited setting may hold characters no single byte can carry.
  EXPECT_THROW(NoYieldScramble(QStringLiteral("ab\u0100")), StepFailure);
  EXPECT_THROW(NoYieldUnscramble(QStringLiteral("ab\u20AC")), StepFailure);
}

}  // namespace
}  // namespace tessaly
