// The watchdog's decision when a call runs out of time: stop it, or wait while the user
// answers a prompt, then give the call its full time again.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "office/CallWatchdog.h"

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
  CallWatchdog watchdog([&](CallWatchdog::Target) { fired = true; });
  watchdog.SetTimeout(200ms);

  bool stopped = true;
  watchdog.Arm(1);
  BlockedCall(watchdog, fired, 50ms, &stopped);
  EXPECT_FALSE(stopped);
  std::this_thread::sleep_for(300ms);  // a disarmed watch never fires later
  EXPECT_FALSE(fired);

  watchdog.Arm(1);
  const auto waited = BlockedCall(watchdog, fired, 5s, &stopped);
  EXPECT_TRUE(stopped);
  EXPECT_GE(waited, 200ms);
  EXPECT_LT(waited, 2s);
}

TEST(CallWatchdogTest, CallWaitingForTheUserIsNotStoppedAndGetsItsTimeAgainAfterTheAnswer) {
  std::atomic<bool> fired{false};
  std::atomic<bool> promptShown{true};
  std::atomic<int> questions{0};
  CallWatchdog watchdog([&](CallWatchdog::Target) { fired = true; },
                        [&](CallWatchdog::Target) {
                          ++questions;
                          return promptShown.load();
                        },
                        50ms);
  watchdog.SetTimeout(300ms);

  watchdog.Arm(1);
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
  CallWatchdog watchdog([&](CallWatchdog::Target) { fired = true; },
                        [](CallWatchdog::Target) { return true; }, 50ms);
  watchdog.SetTimeout(0ms);  // the configured timeout does not matter here
  watchdog.Arm(1, 200ms);
  bool stopped = false;
  const auto waited = BlockedCall(watchdog, fired, 5s, &stopped);
  EXPECT_TRUE(stopped);
  EXPECT_LT(waited, 2s);
}

// The interleaving that let a late expiry hit the next office: the call returns while its
// office is being killed. Disarm must wait for the kill, report it, and the kill must go
// to the office the call was made on.
TEST(CallWatchdogTest, CallReturningDuringTheKillWaitsForItAndCountsAsStopped) {
  std::mutex mutex;
  std::condition_variable changed;
  bool killing = false;
  bool releaseKill = false;
  std::vector<CallWatchdog::Target> killed;
  CallWatchdog watchdog([&](CallWatchdog::Target target) {
    std::unique_lock lock(mutex);
    killing = true;
    changed.notify_all();
    changed.wait(lock, [&] { return releaseKill; });
    killed.push_back(target);
  });
  watchdog.SetTimeout(100ms);

  watchdog.Arm(7);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return killing; }));
  }
  // The call has returned now, in the middle of the kill.
  std::atomic<bool> disarmed{false};
  bool stopped = false;
  std::thread call([&] {
    stopped = watchdog.Disarm();
    disarmed = true;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(disarmed) << "Disarm returned while the kill was still under way";
  {
    std::lock_guard lock(mutex);
    releaseKill = true;
  }
  changed.notify_all();
  call.join();
  EXPECT_TRUE(stopped);

  // The successor office, watched next, is not touched by what is left of the first watch.
  watchdog.Arm(8);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(watchdog.Disarm());
  std::this_thread::sleep_for(200ms);
  std::lock_guard lock(mutex);
  EXPECT_EQ(killed, std::vector<CallWatchdog::Target>{7});
}

}  // namespace
}  // namespace tessaly
