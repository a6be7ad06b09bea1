#include "cli/ConvertProgress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "core/PrintableText.h"

namespace tessaly {

namespace {

// Back to the start of the line and clear it.
const char* const kClearLine = "\r\033[K";
constexpr int kBarWidth = 24;
// A narrower bar tells too little; the counts alone say more.
constexpr int kNarrowestBar = 6;

// The columns of the terminal `out` writes to, asked at every drawing since the window may
// be resized; 80 when it cannot be told.
int TerminalColumns(std::FILE* out) {
  winsize size{};
  if (::ioctl(::fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

QString Counts(int done, int total) {
  const int digits = static_cast<int>(QString::number(total).size());
  return QStringLiteral("%1/%2").arg(done, digits).arg(total);
}

QString Duration(double seconds) {
  const qint64 whole = std::llround(seconds);
  if (whole >= 3600) {
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600)
        .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
  }
  return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

ConvertProgress::ConvertProgress(std::FILE* out, Style style, int total)
    : m_out(out), m_style(style), m_total(total) {
  m_clock.start();
}

QString ConvertProgress::BarText(int done, int total, double elapsedSeconds, int width) {
  const int filled =
      total > 0 ? static_cast<int>(static_cast<qint64>(width) * done / total) : width;
  QString bar(width, u' ');
  for (int i = 0; i < filled; ++i) bar[i] = u'=';
  if (filled < width && done > 0) bar[filled] = u'>';
  return QStringLiteral("[%1] ").arg(bar) + RateText(done, total, elapsedSeconds);
}

QString ConvertProgress::RateText(int done, int total, double elapsedSeconds) {
  QString text = Counts(done, total);
  if (done > 0 && elapsedSeconds > 0) {
    const double rate = done / elapsedSeconds;
    text += QStringLiteral("  %1 files/s  %2 left")
                .arg(rate, 0, 'f', 1)
                .arg(Duration((total - done) / rate));
  } else {
    text += QStringLiteral("  starting");
  }
  return text;
}

QString ConvertProgress::FittedBar(int done, int total, double elapsedSeconds, int columns) {
  // The last column stays free: a line that fills it makes terminals wrap before the next
  // redraw, and the bar's clearing would then leave a stale line behind.
  const int room = std::max(1, columns - 1);
  const QString full = BarText(done, total, elapsedSeconds, kBarWidth);
  if (full.size() <= room) return full;
  const int narrower = kBarWidth - static_cast<int>(full.size() - room);
  if (narrower >= kNarrowestBar) return BarText(done, total, elapsedSeconds, narrower);
  return RateText(done, total, elapsedSeconds).left(room);
}

void ConvertProgress::Write(const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), m_out);
  std::fflush(m_out);
}

void ConvertProgress::DrawBar() {
  Write(kClearLine +
        FittedBar(m_done, m_total, m_clock.nsecsElapsed() / 1e9, TerminalColumns(m_out)));
  m_barShown = true;
}

QString ConvertProgress::OutcomeLine(const ConvertJob& job) {
  return PrintableText(RawOutcomeLine(job));
}

QString ConvertProgress::RawOutcomeLine(const ConvertJob& job) {
  const QString results = job.pages.isEmpty() ? job.output : job.pages.join(QStringLiteral(", "));
  switch (job.status) {
    case JobStatus::Converted:
      // One pass over the text: a "%1" in a name is never taken for a place of the next.
      return QStringLiteral("converted %1 -> %2 (%3 s)")
          .arg(job.source, results, QString::number(job.seconds, 'f', 2));
    case JobStatus::UpToDate:
      return QStringLiteral("skipped   %1: up to date (%2)").arg(job.source, results);
    case JobStatus::Failed:
    case JobStatus::NeverTried:
    case JobStatus::Pending:
      break;
  }
  return QStringLiteral("FAILED    %1: %2").arg(job.source, job.error);
}

void ConvertProgress::Note(const QString& line) {
  Write((m_barShown ? kClearLine : "") + line + u'\n');
  if (m_barShown) DrawBar();
}

void ConvertProgress::FileDone(const ConvertJob& job) {
  ++m_done;
  if (m_style == Style::Quiet &&
      (job.status == JobStatus::Converted || job.status == JobStatus::UpToDate))
    return;
  QString line = OutcomeLine(job);
  if (m_style == Style::Lines) {
    const int digits = static_cast<int>(QString::number(m_total).size());
    line = QStringLiteral("[%1/%2] ").arg(m_done, digits).arg(m_total) + line;
  }
  Write((m_barShown ? kClearLine : "") + line + u'\n');
  if (m_style == Style::Bar) DrawBar();
}

void ConvertProgress::Tick() {
  if (m_style == Style::Bar) DrawBar();
}

void ConvertProgress::Finish(const JobTally& tally, bool showUpToDate) {
  Write((m_barShown ? kClearLine : "") + tally.SummaryLine(showUpToDate) + u'\n');
  m_barShown = false;
}

}  // namespace tessaly
