// How a watched call's end is told: stopped for time, out of memory, office gone, object
// gone, or done; and that a call returning while its office is being stopped is no success.
#include <gtest/gtest.h>

#include <thread>

#include "office/OfficeConnectionLost.h"
#include "office/WatchedCalls.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;

class FakeOffice : public WatchedOffice {
 public:
  qint64 OfficePid() const override { return 0; }  // nothing real to kill
  bool OfficeAnswers() override { return answers; }
  bool OfficeOutOfMemory() override { return outOfMemory; }
  int MemoryLimitMb() const override { return 1536; }
  QString OpenDocumentName() const override { return openDocument; }
  void OfficeLost(OfficeEnd) override { ++forgotten; }

  bool answers = true;
  bool outOfMemory = false;
  QString openDocument;
  int forgotten = 0;
};

enum class Ending { Returns, Fails, LosesConnection, ReturnsLate };

struct Case {
  const char* name;
  Ending ending;
  bool answers;
  bool outOfMemory;
  QString subject;
  QString error;  // empty: the call counts as done
  bool officeForgotten;
  // What the failure says failed: the document, or the office in which way.
  OfficeError::Cause cause = OfficeError::Cause::Document;
};

TEST(WatchedCallsTest, EachWayACallEndsIsToldAsItHappened) {
  const Case cases[] = {
      {"quick call", Ending::Returns, true, false, {}, {}, false},
      {"ordinary failure", Ending::Fails, true, false, {}, "load: broken", false},
      // The watchdog fired while the call was coming back: the office is being stopped.
      {"returned during the kill",
       Ending::ReturnsLate,
       true,
       false,
       {},
       "load: the office did not answer within 0 s and was stopped.",
       true,
       OfficeError::Cause::TimedOut},
      {"object gone, office alive",
       Ending::LosesConnection,
       true,
       false,
       {},
       "load: the office object is no longer there (its document was closed, or the office "
       "that held it ended). bridge disposed",
       false},
      {"office gone",
       Ending::LosesConnection,
       false,
       false,
       {},
       "load: the office ended unexpectedly (it may have crashed or been stopped).",
       true,
       OfficeError::Cause::OfficeEnded},
      {"refused allocation, office alive", Ending::Fails, true, true, "bomb.ods",
       "bomb.ods: the office ran out of its memory allowance (1536 MB) and was stopped.", true,
       OfficeError::Cause::OutOfMemory},
      {"died at the cap, open document named",
       Ending::LosesConnection,
       false,
       true,
       {},
       "open.ods: the office ran out of its memory allowance (1536 MB) and was stopped.",
       true,
       OfficeError::Cause::OutOfMemory},
      {"at the cap, yet the call succeeded", Ending::Returns, true, true, {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOffice office;
    office.answers = c.answers;
    office.outOfMemory = c.outOfMemory;
    office.openDocument = QStringLiteral("open.ods");
    WatchedCalls calls(office, {});
    calls.Watchdog().SetTimeout(c.ending == Ending::ReturnsLate ? 50ms : 5s);
    QString error;
    OfficeError::Cause cause = OfficeError::Cause::Document;
    try {
      const int result = calls.Run(c.subject, "load", [&] {
        switch (c.ending) {
          case Ending::Returns:
            break;
          case Ending::ReturnsLate:
            std::this_thread::sleep_for(300ms);
            break;
          case Ending::Fails:
            throw OfficeError(QStringLiteral("load: broken"));
          case Ending::LosesConnection:
            throw OfficeConnectionLost(QStringLiteral("lost"), QStringLiteral("load"),
                                       QStringLiteral("bridge disposed"));
        }
        return 42;
      });
      EXPECT_EQ(result, 42);
    } catch (const OfficeError& e) {
      error = e.Description();
      cause = e.WhatFailed();
    }
    // The timeout in the text is in whole seconds.
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(office.forgotten > 0, c.officeForgotten);
    EXPECT_EQ(cause, c.cause);
  }
}

}  // namespace
}  // namespace tessaly
