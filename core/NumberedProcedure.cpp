/*
 * Runs numbered steps so that a thrown std::exception becomes a report of its description, the
 * location and the current step, and the procedure goes on; other exception types are not caught.
 */
#include "core/NumberedProcedure.h"

namespace tessaly {

QString DescribeFailure(const std::exception& failure) { return QString::fromUtf8(failure.what()); }

NumberedProcedure::NumberedProcedure(ErrorReport& report, QString location)
    : m_failed([&report](const FailedStep& failed) {
        report.Show(failed.description, failed.location, failed.step);
      }),
      m_location(std::move(location)) {}

void NumberedProcedure::Report(const QString& description) {
  if (m_failed) m_failed({description, m_location, m_step});
}

bool NumberedProcedure::Do(int step, const std::function<void()>& statement) {
  if (Stopped()) return false;
  // Set before the statement runs, so a failure reports this step's number.
  m_step = step;
  try {
    statement();
    return true;
  } catch (const std::exception& failure) {
    Report(DescribeFailure(failure));
    return false;
  }
}

bool NumberedProcedure::If(int step, const std::function<bool()>& condition) {
  if (Stopped()) return false;
  m_step = step;
  try {
    return condition();
  } catch (const std::exception& failure) {
    Report(DescribeFailure(failure));
    return true;
  }
}

void NumberedProcedure::For(int step, int& counter, int first, const std::function<int()>& last,
                            const std::function<void()>& body) {
  if (Stopped()) return;
  m_step = step;
  int bound = 0;
  try {
    bound = last();
  } catch (const std::exception& failure) {
    Report(DescribeFailure(failure));
    // A failed bound runs the body once, with the counter untouched.
    body();
    return;
  }
  // With first 1 and bound 0, the body never runs and the counter stays 1.
  for (counter = first; counter <= bound && !Stopped(); ++counter) {
    body();
  }
}

}  // namespace tessaly
