#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <QRegularExpression>
#include <cstdio>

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

// The bar fits the terminal's width, the last column left free: narrowed first, then left
// out with the rest cut.
TEST(ConvertProgressTest, BarFitsTheTerminal) {
  const struct {
    int columns;
    const char* bar;
  } cases[] = {
      {80, "[============>           ] 100/200  5.0 files/s  0:20 left"},
      {59, "[============>           ] 100/200  5.0 files/s  0:20 left"},
      {58, "[===========>           ] 100/200  5.0 files/s  0:20 left"},
      {41, "[===>  ] 100/200  5.0 files/s  0:20 left"},
      {40, "100/200  5.0 files/s  0:20 left"},
      {20, "100/200  5.0 files/"},
      {1, "1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertProgress::FittedBar(100, 200, 20.0, c.columns), QString::fromLatin1(c.bar))
        << c.columns << " columns";
  }
}

// On a terminal of 40 columns, every drawing of the bar stays on one line: nothing wraps,
// so clearing the line leaves nothing stale behind.
TEST(ConvertProgressTest, LiveBarNeverWrapsOnANarrowTerminal) {
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_col = 40;
  size.ws_row = 24;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
  std::FILE* terminal = ::fdopen(slave, "w");
  ASSERT_NE(terminal, nullptr);
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  {
    ConvertProgress progress(terminal, ConvertProgress::Style::Bar, 1200);
    ConvertJob job;
    job.status = JobStatus::Converted;
    job.source = QStringLiteral("/a/rather/long/folder/name/with/a/sheet.ods");
    job.output = QStringLiteral("/a/rather/long/folder/name/with/a/sheet.html");
    for (int i = 0; i < 3; ++i) {
      progress.FileDone(job);
      progress.Tick();
    }
    progress.Finish(JobTally{3, 0, 0, 1197}, false);
  }
  std::fclose(terminal);
  QByteArray written;
  char buffer[4096];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) written.append(buffer, n);
  ::close(master);
  // Each drawing of the bar: from a clearing to the next one (the terminal writes a line
  // end as "\r\n").
  const QString text = QString::fromUtf8(written);
  const QRegularExpression drawing(QStringLiteral("\\r\\x1b\\[K([^\\r\\n]*)(?=\\r\\x1b|$)"));
  int drawings = 0;
  for (const auto& match : drawing.globalMatch(text)) {
    if (match.captured(1).isEmpty()) continue;
    ++drawings;
    EXPECT_LE(match.captured(1).size(), 39) << match.captured(1).toStdString();
  }
  EXPECT_GE(drawings, 6) << text.toStdString();
}

}  // namespace
}  // namespace tessaly
