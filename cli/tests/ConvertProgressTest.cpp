#include <gtest/gtest.h>

#include "cli/ConvertProgress.h"

namespace tessaly {
namespace {

TEST(ConvertProgressTest, BarShowsDoneTotalRateAndTimeLeft) {
  EXPECT_EQ(ConvertProgress::BarText(0, 200, 1.5, 10),
            QStringLiteral("[          ]   0/200  starting"));
  // 50 files in 10 s: 5 per second, 150 left take 30 s.
  EXPECT_EQ(ConvertProgress::BarText(50, 200, 10.0, 10),
            QStringLiteral("[==>       ]  50/200  5.0 files/s  0:30 left"));
  EXPECT_EQ(ConvertProgress::BarText(2, 4000, 2.0, 10),
            QStringLiteral("[>         ]    2/4000  1.0 files/s  1:06:38 left"));
  EXPECT_EQ(ConvertProgress::BarText(7, 7, 3.5, 10),
            QStringLiteral("[==========] 7/7  2.0 files/s  0:00 left"));
}

}  // namespace
}  // namespace tessaly
