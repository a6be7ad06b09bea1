/*
 * Tests how ErrorReport::Compose lays out a message and how NumberedProcedure runs numbered steps.
 * A failing step is reported and the procedure goes on, and a failing test enters its branch. A
 * loop evaluates its bound once, and a stop condition silently ends all later steps. The fixture
 * chains a scripted message sink, a report and a procedure, and reads the shown reports back.
 */
#include <gtest/gtest.h>

#include "core/NumberedProcedure.h"
#include "core/ProductConfig.h"
#include "tests/support/CaseNames.h"
#include "tests/support/ScriptedMessages.h"

namespace tessaly {
namespace {

// One row of the Compose table: the inputs and the text expected before the support request.
struct ReportCase {
  const char* description;
  const char* location;
  int step;
  const char* expected;
};

class ReportTextTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportTextTest, ComposesDescriptionLocationStepAndRequest) {
  const ReportCase& c = GetParam();
  const QString expected = QString::fromUtf8(c.expected) +
                           config::SupportRequest(QStringLiteral("screenshot of this message"));
  EXPECT_EQ(
      ErrorReport::Compose(QString::fromUtf8(c.description), QString::fromUtf8(c.location), c.step),
      expected);
}

// The location keeps its trailing space and is followed by "at line N". An empty description still
// leaves the "\r\n" before the location.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReportTextTest,
    ::testing::Values(
        ReportCase{
            "Object variable not set", "in Tessaly2021/08/31.Form1.PushButton2_Click ", 146,
            "Object variable not set\r\nin Tessaly2021/08/31.Form1.PushButton2_Click at line 146"
            "\r\rPlease "},
        ReportCase{"", "in X ", 0, "\r\nin X at line 0\r\rPlease "},
        ReportCase{"Grüße", "in Pendric2021/08/31.AddFolder.GetSubDirectories2016 ", 1046,
                   "Grüße\r\nin Pendric2021/08/31.AddFolder.GetSubDirectories2016 at line 1046"
                   "\r\rPlease "}),
    CaseNames([](const ReportCase& c) {
      // Names each case by its description and step, e.g. "Object variable not set at 146".
      return QStringLiteral("%1 at %2").arg(QString::fromUtf8(c.description)).arg(c.step);
    }));

class NumberedProcedureTest : public ::testing::Test {
 protected:
  // Checks that every shown message is an OK warning titled "Application Error". Keeps only the
  // text before the first "\r\r", which drops the support request.
  QStringList Reports() const {
    QStringList texts;
    for (const auto& shown : m_messages.Shown()) {
      EXPECT_EQ(shown.title, QStringLiteral("Application Error"));
      EXPECT_EQ(shown.icon, MessageIcon::Warning);
      EXPECT_EQ(shown.buttons, MessageButtons::Ok);
      texts << shown.text.section(QStringLiteral("\r\r"), 0, 0);
    }
    return texts;
  }
  ScriptedMessages m_messages;
  // Members are built in declaration order, so the report and the procedure receive references to
  // objects already constructed.
  ErrorReport m_report{m_messages};
  NumberedProcedure m_proc{m_report, QStringLiteral("in P ")};
};

TEST_F(NumberedProcedureTest, FailedStepsAreReportedInOrderAndTheProcedureGoesOn) {
  QString value = QStringLiteral("previous");
  QStringList ran;
  m_proc.Do(100, [&] { ran << "100"; });
  // The step throws before its assignment, so the value must stay as it was.
  const bool ok = m_proc.Do(102, [&] {
    throw StepFailure(QStringLiteral("Type mismatch"));
    value = QStringLiteral("new");
  });
  m_proc.Do(104, [&] { throw StepFailure(QStringLiteral("second")); });
  m_proc.Do(106, [&] { ran << "106"; });
  EXPECT_FALSE(ok);
  EXPECT_EQ(value, QStringLiteral("previous"));  // a failed step sets nothing
  EXPECT_EQ(ran, (QStringList{"100", "106"}));
  EXPECT_EQ(Reports(),
            (QStringList{"Type mismatch\r\nin P at line 102", "second\r\nin P at line 104"}));
  EXPECT_EQ(m_proc.CurrentStep(), 106);
}

TEST_F(NumberedProcedureTest, FailedTestEntersTheBranchItGuards) {
  // A test that throws counts as true, so its guarded branch is entered, and the failure is still
  // reported.
  EXPECT_TRUE(m_proc.If(104, []() -> bool { throw StepFailure(QStringLiteral("bad test")); }));
  EXPECT_FALSE(m_proc.If(106, [] { return false; }));
  EXPECT_EQ(Reports(), QStringList{"bad test\r\nin P at line 104"});
}

TEST_F(NumberedProcedureTest, LoopRunsItsBoundOnceAndAFailedHeadEntersTheBodyOnce) {
  int counter = 0;
  int evaluations = 0;
  QList<int> seen;
  // The counter runs from 1 up to the bound 3 inclusive, and the bound is computed once.
  m_proc.For(
      108, counter, 1,
      [&] {
        ++evaluations;
        return 3;
      },
      [&] { seen << counter; });
  EXPECT_EQ(seen, (QList<int>{1, 2, 3}));
  EXPECT_EQ(evaluations, 1);

  seen.clear();
  m_proc.For(
      108, counter, 1, [&]() -> int { throw StepFailure(QStringLiteral("no count")); },
      [&] { seen << counter; });
  // After the first loop the counter holds its exit value, 4. A failed bound keeps it there and
  // runs the body once with it.
  EXPECT_EQ(seen, QList<int>{4});  // the counter keeps its previous value
  EXPECT_EQ(Reports(), QStringList{"no count\r\nin P at line 108"});
}

TEST_F(NumberedProcedureTest, StoppedProcedureTakesNoFurtherStep) {
  bool stop = false;
  m_proc.StopWhen([&] { return stop; });
  int counter = 0;
  QList<int> seen;
  m_proc.For(
      108, counter, 1, [] { return 5; },
      [&] {
        seen << counter;
        // The body at counter 2 sets the stop flag, so counter 3 is never seen.
        if (counter == 2) stop = true;
      });
  EXPECT_EQ(seen, (QList<int>{1, 2}));
  bool ran = false;
  EXPECT_FALSE(m_proc.Do(110, [&] { ran = true; }));
  // A stopped test enters neither its branch nor, through a failure, the report.
  EXPECT_FALSE(m_proc.If(112, [&]() -> bool { throw StepFailure(QStringLiteral("never")); }));
  EXPECT_FALSE(ran);
  EXPECT_TRUE(Reports().isEmpty());
  // The step stays at the loop's 108 because the stopped steps 110 and 112 never start.
  EXPECT_EQ(m_proc.CurrentStep(), 108);
}

}  // namespace
}  // namespace tessaly
