// Where the password for protected documents comes from.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "cli/DocumentPassword.h"

namespace tessaly {
namespace {

// One row of the table. A null fileContent means no file name is passed at all (an empty QString).
// A null environment means TESSALY_PASSWORD is removed before the call. A null found expects an
// empty optional. An empty error expects no error text, and any other error is matched only as the
// message's start.
struct PasswordCase {
  const char* name;
  const char* fileContent;  // nullptr: no --password-file
  const char* environment;  // nullptr: TESSALY_PASSWORD not set
  const char* found;        // nullptr: none
  const char* error;        // the error's start, or ""
};

// As traced: "  spaced \r\n" yields "  spaced ", so spaces stay and only the line end goes.
// "EmptyFile" sets the environment yet expects no password and an error, so a file that gives
// nothing is not made up for by the variable.
const PasswordCase kCases[] = {
    {"FirstLineOfTheFile", "s3cret wörd\nsecond line\n", nullptr, "s3cret wörd", ""},
    {"SpacesKeptLineEndGone", "  spaced \r\n", nullptr, "  spaced ", ""},
    {"NoLineEnd", "last", nullptr, "last", ""},
    {"TheFileWinsOverTheEnvironment", "from file\n", "from environment", "from file", ""},
    {"TheEnvironment", nullptr, "from environment", "from environment", ""},
    {"Neither", nullptr, nullptr, nullptr, ""},
    {"EmptyEnvironment", nullptr, "", nullptr, ""},
    {"EmptyFirstLine", "\nsecond\n", nullptr, nullptr, "the password file "},
    {"EmptyFile", "", "from environment", nullptr, "the password file "},
};

class DocumentPasswordTest : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(DocumentPasswordTest, FromTheFileElseTheEnvironmentWhichIsThenGone) {
  const PasswordCase& c = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QString file;
  if (c.fileContent) {
    file = dir.filePath(QStringLiteral("password"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(c.fileContent);
  }
  if (c.environment) {
    qputenv("TESSALY_PASSWORD", c.environment);
  } else {
    qunsetenv("TESSALY_PASSWORD");
  }
  QString error;
  const std::optional<QString> found = DocumentPassword::Find(file, &error);
  EXPECT_EQ(found.has_value(), c.found != nullptr);
  if (found && c.found) {
    EXPECT_EQ(found->toStdString(), c.found);
  }
  // `*c.error` is false only for the empty string, which picks the exact empty-error check.
  if (*c.error) {
    EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.error))) << qPrintable(error);
  } else {
    EXPECT_EQ(error, QString());
  }
  // Checked in every case, including those where the file wins: after Find the variable must be
  // gone, whichever source gave the password.
  EXPECT_FALSE(qEnvironmentVariableIsSet("TESSALY_PASSWORD"));
}

INSTANTIATE_TEST_SUITE_P(Cases, DocumentPasswordTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The variable is set, yet a missing path and a folder each give no password, only an error naming
// the path.
TEST(DocumentPasswordFileTest, AFileThatCannotBeReadIsToldWithoutAnyPassword) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  qputenv("TESSALY_PASSWORD", "from environment");
  QString error;
  EXPECT_FALSE(DocumentPassword::Find(dir.filePath(QStringLiteral("missing")), &error));
  EXPECT_EQ(error, QStringLiteral("the password file %1 does not exist")
                       .arg(dir.filePath(QStringLiteral("missing"))));
  EXPECT_FALSE(DocumentPassword::Find(dir.path(), &error));
  EXPECT_EQ(error,
            QStringLiteral("cannot read the password file %1: it is a folder").arg(dir.path()));
}

}  // namespace
}  // namespace tessaly
