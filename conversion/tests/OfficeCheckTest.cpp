#include "conversion/OfficeCheck.h"

#include "core/ProductConfig.h"
#include "tests/support/ScriptedMessages.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

struct ProgramEnded {};

class OfficeCheckTest : public ::testing::Test {
 protected:
  // Runs the check; answers whether the program was ended.
  bool Check(const OfficeProbe& probe) {
    try {
      CheckOfficeInstalled(probe, m_messages, QStringLiteral("Title"),
                           [this](const QUrl& url) { m_opened << url; },
                           [] { throw ProgramEnded(); });
    } catch (const ProgramEnded&) {
      return true;
    }
    return false;
  }
  ScriptedMessages m_messages;
  QList<QUrl> m_opened;
};

TEST_F(OfficeCheckTest, ReachableOfficeLetsStartUpFinishQuietly) {
  EXPECT_FALSE(Check([] { return true; }));
  EXPECT_TRUE(m_messages.Shown().isEmpty());
}

TEST_F(OfficeCheckTest, MissingOfficeAskedNoEndsWithoutOpeningAnything) {
  EXPECT_TRUE(Check([] { return false; }));
  ASSERT_EQ(m_messages.Shown().size(), 1);
  const auto& shown = m_messages.Shown()[0];
  EXPECT_EQ(shown.title, QStringLiteral("Title"));
  EXPECT_EQ(shown.buttons, MessageButtons::YesNo);
  EXPECT_EQ(shown.icon, MessageIcon::None);
  EXPECT_EQ(shown.text,
            "Error 214878392\r\n\r\nOpenOffice is required to run this software. It is not installed on this "
            "computer.\r\rWoud you like to open this site now?\r\n\r\n(If you think this error is a mistake and "
            "you have OpenOffice installed, please " +
                config::SupportRequest("a screenshot of this error message and a screenshot of the OpenOffice "
                                       "'About' window") +
                ")");
  EXPECT_TRUE(m_opened.isEmpty());
}

TEST_F(OfficeCheckTest, MissingOfficeAskedYesOpensTheDownloadPageThenEnds) {
  m_messages.AnswerNext(MessageAnswer::Yes);
  // A probe that fails counts as an office that cannot be reached.
  EXPECT_TRUE(Check([]() -> bool { throw std::runtime_error("no office"); }));
  EXPECT_EQ(m_opened, QList<QUrl>{QUrl(config::kOfficeDownloadPage)});
}

}  // namespace
}  // namespace tessaly
