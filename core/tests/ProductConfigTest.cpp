#include <gtest/gtest.h>

#include "core/ProductConfig.h"

namespace tessaly {
namespace {

// A build may name an e-mail address, a web address or nothing; the report must never
// ask to email a web page, nor name an address nobody reads.
TEST(ProductConfigTest, SupportRequestFitsTheConfiguredAddress) {
  const struct {
    const char* address;
    const char* expected;
  } cases[] = {
      {"help@example.org", "email the screenshot to help@example.org"},
      {"https://example.org/issues", "send the screenshot to https://example.org/issues"},
      {"", "send the screenshot to the issue tracker of the Tessaly project"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        config::SupportRequest(QStringLiteral("the screenshot"), QString::fromUtf8(c.address)),
        QString::fromUtf8(c.expected))
        << c.address;
  }
}

}  // namespace
}  // namespace tessaly
