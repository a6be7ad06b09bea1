/*
 * Forks a child that drops root rights when it has them, runs the work and writes its bytes into a
 * pipe; the parent reads the pipe to its end, reaps the child and turns its exit status into the
 * answer or an error. Exit codes 97 and 98 carry the two failures the child can name.
 */
#include "tests/support/UnprivilegedRun.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

namespace tessaly {
namespace {

constexpr uid_t kNobody = 65534;
constexpr int kCannotDropRights = 97;
constexpr int kWorkThrew = 98;

// Loops over partial writes and retries on EINTR; a write that returns zero or fails gives false.
bool WriteAll(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += n;
  }
  return true;
}

}  // namespace

std::optional<QByteArray> RunUnprivileged(const std::function<QByteArray()>& work, QString* error) {
  auto fail = [error](const QString& why) -> std::optional<QByteArray> {
    if (error != nullptr) {
      *error = why;
    }
    return std::nullopt;
  };
  int fds[2];
  if (::pipe(fds) != 0) {
    return fail(QStringLiteral("pipe failed"));
  }
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return fail(QStringLiteral("fork failed"));
  }
  if (child == 0) {
    ::close(fds[0]);
    // Groups go first and the gid before the uid, since after setuid the process could no longer
    // change them.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(kCannotDropRights);
    }
    int status = 0;
    try {
      // A failed write ends the child with status 1, which reaches the default case below.
      status = WriteAll(fds[1], work()) ? 0 : 1;
    } catch (const std::exception&) {
      status = kWorkThrew;
    }
    ::_exit(status);
  }
  ::close(fds[1]);
  QByteArray answer;
  char buffer[4096];
  // Reads until end of file, which comes when the child's write end closes; the parent's own write
  // end is closed before this, or the end would never come.
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    answer.append(buffer, n);
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal lands here, whatever it wrote.
  if (!WIFEXITED(status)) {
    return fail(QStringLiteral("the child did not finish normally"));
  }
  switch (WEXITSTATUS(status)) {
    case 0:
      // The bytes are returned only on exit 0, so what a failed child wrote is dropped.
      return answer;
    case kCannotDropRights:
      return fail(QStringLiteral("cannot run as the user nobody"));
    case kWorkThrew:
      return fail(QStringLiteral("the work threw an exception"));
    default:
      return fail(QStringLiteral("the child ended with status %1").arg(WEXITSTATUS(status)));
  }
}

}  // namespace tessaly
