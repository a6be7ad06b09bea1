#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <csignal>

#include "platform/SignalWatcher.h"

namespace tessaly {
namespace {

TEST(SignalWatcherTest, EachEndingSignalIsHeldAndAnnouncedWithItsConventionalStatus) {
  const struct {
    int signal;
    int status;
  } cases[] = {{SIGTERM, 143}, {SIGINT, 130}, {SIGHUP, 129}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    SignalWatcher watcher;
    int announced = 0;
    QObject::connect(&watcher, &SignalWatcher::Received, [&](int signal) { announced = signal; });
    EXPECT_EQ(SignalWatcher::Pending(), 0);
    ASSERT_EQ(::raise(c.signal), 0);  // the test process would end here without the watcher
    EXPECT_EQ(SignalWatcher::Pending(), c.signal);
    QElapsedTimer timer;
    timer.start();
    while (announced == 0 && timer.elapsed() < 5000) QCoreApplication::processEvents();
    EXPECT_EQ(announced, c.signal);
    EXPECT_EQ(SignalWatcher::ExitStatusFor(SignalWatcher::Pending()), c.status);
  }
}

// Runs `body` in a child process and answers how it ended, as waitpid reports it.
template <class Body>
int InChild(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(SignalWatcherTest, ASecondSignalAndASignalAfterTheWatcherEndTheProgramAtOnce) {
  const int twice = InChild([] {
    SignalWatcher watcher;
    ::raise(SIGINT);
    ::raise(SIGINT);
  });
  EXPECT_TRUE(WIFSIGNALED(twice) && WTERMSIG(twice) == SIGINT) << twice;

  const int after = InChild([] {
    { SignalWatcher watcher; }
    ::raise(SIGTERM);
  });
  EXPECT_TRUE(WIFSIGNALED(after) && WTERMSIG(after) == SIGTERM) << after;
}

TEST(SignalWatcherTest, AWriteToAPipeWithoutReaderFailsInsteadOfEndingTheProgram) {
  // The test main, like the program's, ignores SIGPIPE; an office that has just died is
  // such a reader.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  errno = 0;
  EXPECT_EQ(::write(ends[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(ends[1]);
}

}  // namespace
}  // namespace tessaly
