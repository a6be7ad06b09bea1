// The watchdog's decision when a call runs out of time: stop it, or wait while the user
// answers a prompt, then give the call its full time again.
#include "office/CallWatchdog.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Blocks like a call into the office until the watchdog fires or `length` has passed;
// returns how long it waited.
Clock::duration BlockedCall(CallWatchdog& watchdog, const std::atomic<bool>& fired,
                            Clock::duration length, bool* firedOut) {
  const auto start = Clock::now();
  while (!fired && Clock::now() - start < length) std::this_thread::sleep_for(5ms);
  *firedOut = watchdog.Disarm();
  return Clock::now() - start;
}

TEST(CallWatchdogTest, StuckCallIsStoppedAfterTheTimeoutAndQuickCallsAreNot) {
  std::atomic<bool> fired{false};
  CallWatchdog watchdog([&] { fired = true; });
  watchdog.SetTimeout(200ms);

  bool stopped = true;
  watchdog.Arm();
  BlockedCall(watchdog, fired, 50ms, &stopped);
  EXPECT_FALSE(stopped);
  std::this_thread::sleep_for(300ms);  // a disarmed watch never fires later
  EXPECT_FALSE(fired);

  watchdog.Arm();
  const auto waited = BlockedCall(watchdog, fired, 5s, &stopped);
  EXPECT_TRUE(stopped);
  EXPECT_GE(waited, 200ms);
  EXPECT_LT(waited, 2s);
}

TEST(CallWatchdogTest, CallWaitingForTheUserIsNotStoppedAndGetsItsTimeAgainAfterTheAnswer) {
  std::atomic<bool> fired{false};
  std::atomic<bool> promptShown{true};
  std::atomic<int> questions{0};
  CallWatchdog watchdog([&] { fired = true; },
                        [&] {
                          ++questions;
                          return promptShown.load();
                        },
                        50ms);
  watchdog.SetTimeout(300ms);

  watchdog.Arm();
  const auto start = Clock::now();
  std::this_thread::sleep_for(1s);  // more than three timeouts with the prompt up
  EXPECT_FALSE(fired);
  EXPECT_GE(questions, 3);
  promptShown = false;
  const auto answered = Clock::now();
  bool stopped = false;
  BlockedCall(watchdog, fired, 5s, &stopped);
  EXPECT_TRUE(stopped);
  // Stopped no sooner than a full timeout after the answer.
  EXPECT_GE(Clock::now() - answered, 300ms);
  EXPECT_LT(Clock::now() - start, 4s);
}

TEST(CallWatchdogTest, CallWithItsOwnTimeoutEndsInTimeEvenWithAPromptShown) {
  std::atomic<bool> fired{false};
  CallWatchdog watchdog([&] { fired = true; }, [] { return true; }, 50ms);
  watchdog.SetTimeout(0ms);  // the configured timeout does not matter here
  watchdog.Arm(200ms);
  bool stopped = false;
  const auto waited = BlockedCall(watchdog, fired, 5s, &stopped);
  EXPECT_TRUE(stopped);
  EXPECT_LT(waited, 2s);
}

}  // namespace
}  // namespace tessaly
