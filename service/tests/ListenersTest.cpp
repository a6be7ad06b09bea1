// Where the service listens and who may talk to it: socket files and their folder, TCP
// addresses that need a token, and the token check itself.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "service/BearerToken.h"
#include "service/Listeners.h"

namespace tessaly {
namespace {

// Permission bits of the path itself, since lstat does not follow a link, or 0 when it cannot be
// read, so a missing file fails the mode checks.
mode_t ModeOf(const QString& path) {
  struct stat status {};
  return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

TEST(ListenersTest, UnixSocketIsPrivateAndReplacesOnlyWhatNoServerUses) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString folder = dir.filePath(QStringLiteral("tessaly"));
  const QString path = folder + QStringLiteral("/tessaly.sock");
  QString error;
  std::optional<Listener> first = Listeners::OpenUnix(path, true, &error);
  ASSERT_TRUE(first) << qPrintable(error);
  EXPECT_TRUE(first->unixSocket);
  // The folder the call creates must be owner-only, and the socket readable and writable by its
  // owner alone.
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(ModeOf(path), 0600u);

  // A socket someone listens on is not taken over.
  EXPECT_FALSE(Listeners::OpenUnix(path, true, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("answers on"))) << qPrintable(error);

  // One left behind by a server that has gone is.
  ::close(first->fd);
  // Closing the descriptor leaves the socket file in place with nobody listening on it, so this
  // open must replace that file.
  std::optional<Listener> second = Listeners::OpenUnix(path, true, &error);
  ASSERT_TRUE(second) << qPrintable(error);
  ::close(second->fd);

  // Anything else at that place stays.
  ASSERT_TRUE(QFile::remove(path));
  // A plain file at the socket's path must make the open fail and stay on disk.
  QFile other(path);
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.close();
  EXPECT_FALSE(Listeners::OpenUnix(path, true, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("is not a socket"))) << qPrintable(error);
  EXPECT_TRUE(QFile::exists(path));
}

TEST(ListenersTest, OnlyLoopbackAddressesGoWithoutAToken) {
  struct Case {
    const char* address;
    bool token;
    bool opens;
  };
  // Only loopback addresses open without a token. An address with no port, with an empty host, or
  // with a port above 65535 is refused even then.
  const Case cases[] = {
      {"127.0.0.1:0", false, true}, {"[::1]:0", false, true},  {"localhost:0", false, true},
      {"0.0.0.0:0", false, false},  {"0.0.0.0:0", true, true}, {"[::]:0", false, false},
      {"127.0.0.1", false, false},  {":8080", false, false},   {"127.0.0.1:99999", false, false},
  };
  for (const Case& c : cases) {
    QString error;
    const std::optional<Listener> listener =
        Listeners::OpenTcp(QString::fromLatin1(c.address), c.token, &error);
    EXPECT_EQ(listener.has_value(), c.opens) << c.address << ": " << qPrintable(error);
    if (!listener) continue;
    EXPECT_FALSE(listener->unixSocket);
    EXPECT_EQ(listener->needsToken, c.token) << c.address;
    EXPECT_TRUE(listener->description.startsWith(QStringLiteral("http://"))) << c.address;
    // Port 0 lets the system pick a free port, so the description must show the port actually
    // bound.
    EXPECT_FALSE(listener->description.endsWith(QStringLiteral(":0"))) << c.address;
    ::close(listener->fd);
  }
}

TEST(BearerTokenTest, OnlyTheExactTokenAfterTheSchemeMatches) {
  const QByteArray token = "0123456789abcdef-token";
  struct Case {
    QByteArray header;
    bool matches;
  };
  // The scheme matches in any case and spaces around the token are ignored, but a shorter or
  // longer token, another scheme or a missing scheme never matches.
  const Case cases[] = {
      {"Bearer 0123456789abcdef-token", true},   {"bearer 0123456789abcdef-token", true},
      {"Bearer  0123456789abcdef-token ", true}, {"Bearer 0123456789abcdef-toke", false},
      {"Bearer 0123456789abcdef-token2", false}, {"Basic 0123456789abcdef-token", false},
      {"0123456789abcdef-token", false},         {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BearerToken::Matches(c.header, token), c.matches) << c.header.constData();
  // An empty expected token matches nothing, even a header with nothing after the scheme.
  EXPECT_FALSE(BearerToken::Matches("Bearer ", QByteArray()));

  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("token"));
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write("short\n");
  out.close();
  QString error;
  // A token shorter than 16 characters gives an empty result and an error that names the minimum.
  EXPECT_TRUE(BearerToken::Read(file, &error).isEmpty());
  EXPECT_TRUE(error.contains(QStringLiteral("at least 16"))) << qPrintable(error);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // Only the first line is read, with the spaces around the token trimmed.
  out.write("  " + token + "  \nsecond line\n");
  out.close();
  EXPECT_EQ(BearerToken::Read(file, &error), token);
}

}  // namespace
}  // namespace tessaly
