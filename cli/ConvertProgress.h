#pragma once

#include <QElapsedTimer>
#include <QString>
#include <cstdio>

#include "conversion/output/JobStatus.h"

namespace tessaly {

/// What `tessaly convert` tells while it runs: every file's outcome as a line, with a live
/// bar (done/total, rate, time left) below them on a terminal, or numbered lines when the
/// output goes to a file or a pipe. Quiet tells only the failures.
class ConvertProgress {
 public:
  enum class Style { Bar, Lines, Quiet };

  ConvertProgress(std::FILE* out, Style style, int total);

  void FileDone(const ConvertJob& job);
  /// A line of its own above the bar (--verbose), shown in every style.
  void Note(const QString& line);
  /// Redraws the bar, so that the rate and the time left stay current.
  void Tick();
  /// Takes the bar away and writes the summary line (JobTally::SummaryLine).
  void Finish(const JobTally& tally, bool showUpToDate);

  /// A file's outcome as told: "converted SRC -> OUT (0.12 s)", "skipped   SRC: ...",
  /// "FAILED    SRC: reason", on one line with its control characters escaped.
  static QString OutcomeLine(const ConvertJob& job);

  /// The bar's text: "[=====>    ]  12/200  18.3 files/s  0:08 left".
  static QString BarText(int done, int total, double elapsedSeconds, int width);
  /// The part after the bar: " 12/200  18.3 files/s  0:08 left" ("  0/200  starting"
  /// before the first file is done).
  static QString RateText(int done, int total, double elapsedSeconds);
  /// The bar as drawn on a terminal of `columns`: one line that leaves the last column
  /// free, the bar narrowed, or left out and the rest cut, when the full one is wider.
  static QString FittedBar(int done, int total, double elapsedSeconds, int columns);

 private:
  static QString RawOutcomeLine(const ConvertJob& job);
  void Write(const QString& text);
  void DrawBar();

  std::FILE* m_out;
  Style m_style;
  int m_total;
  int m_done = 0;
  bool m_barShown = false;
  QElapsedTimer m_clock;
};

}  // namespace tessaly
