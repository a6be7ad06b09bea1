/*
 * Tests SettingsStore against a real ini file in a temporary folder. It covers defaults against
 * stored empty values, the section QSettings writes, reads that see other writers, round trips of
 * awkward text, failing writes and the environment override. It also covers ToBoolean with
 * BooleanText, and recovery from damaged files. Stores built on the same path reread what earlier
 * ones wrote.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>
#include <ostream>

#include "core/NumberedProcedure.h"
#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"
#include "tests/support/CaseNames.h"
#include "tests/support/QStringPrinter.h"

namespace tessaly {
namespace {

class SettingsStoreTest : public testing::Test {
 protected:
  // Only a path: the file itself appears on the first write.
  QString FilePath() const { return m_dir.filePath(QStringLiteral("Morvane.ini")); }

  QTemporaryDir m_dir;
};

TEST_F(SettingsStoreTest, MissingKeyGivesDefaultButEmptyValueStaysEmpty) {
  SettingsStore store(FilePath());
  EXPECT_EQ(store.GetSetting(settings::kExtension, settings::kExtensionDefault), "*");
  EXPECT_FALSE(QFile::exists(FilePath())) << "reading must not create the file";

  // A stored empty value must win over the default, unlike a key that was never stored.
  store.SaveSetting(settings::kText1, QString());
  EXPECT_EQ(store.GetSetting(settings::kText1, QStringLiteral("/home/u/Desktop/")), "");
  EXPECT_EQ(store.GetSetting(settings::kOption1, settings::kOption1Default), "1");
}

TEST_F(SettingsStoreTest, WritesUnderTheSectionOfThePathGiven) {
  SettingsStore store(FilePath());
  EXPECT_EQ(store.FilePath(), FilePath());
  store.SaveSetting(settings::kOption1, BooleanText(false));
  store.SaveSetting(settings::kOption2, BooleanText(true));

  QSettings raw(FilePath(), QSettings::IniFormat);
  // Keys land under the single "Tessaly" group, as "Tessaly/Option1", and booleans are stored as
  // their words.
  EXPECT_EQ(raw.childGroups(), QStringList{"Tessaly"});
  EXPECT_EQ(raw.value("Tessaly/Option1").toString(), "False");
  EXPECT_EQ(raw.value("Tessaly/Option2").toString(), "True");
}

TEST_F(SettingsStoreTest, ReadsWhatAnotherWriterLeftSinceTheLastRead) {
  SettingsStore store(FilePath());
  store.SaveSetting(settings::kLastFolder, QStringLiteral("/first"));
  EXPECT_EQ(store.GetSetting(settings::kLastFolder, QString()), "/first");

  // Another running copy writes the file behind this store's back.
  QFile file(FilePath());
  // Truncate rewrites the file outside the store, so only a fresh read of the file can show the
  // new value.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write("[Tessaly]\nLastFolder=/written/by/the/other/copy\n");
  file.close();
  EXPECT_EQ(store.GetSetting(settings::kLastFolder, QString()), "/written/by/the/other/copy");

  SettingsStore other(FilePath());
  // A write by a second store must be visible to the first, which keeps no cache.
  other.SaveSetting(settings::kExtension, QStringLiteral("ods"));
  EXPECT_EQ(store.GetSetting(settings::kExtension, settings::kExtensionDefault), "ods");
}

TEST_F(SettingsStoreTest, EveryCharacterCodeSurvivesARoundTrip) {
  QString everyCode;
  // Codes 1 to 255 take in every control and Latin-1 character; starting at 1 leaves NUL out.
  for (int code = 1; code <= 255; ++code) {
    everyCode += QChar(code);
  }
  // Each sample holds something the ini format treats specially: spaces at the ends, commas,
  // quotes, line breaks, the "@" prefix QSettings gives variants, backslashes and a comment mark.
  const QString samples[] = {
      everyCode,
      QStringLiteral("  spaced  "),
      QStringLiteral("a,b;c=d"),
      QStringLiteral("\"quoted\""),
      QStringLiteral("line\r\nbreak\r"),
      QStringLiteral("@Variant(x)"),
      QStringLiteral("@Invalid()"),
      QStringLiteral("C:\\x\\"),
      QStringLiteral("#comment"),
  };
  {
    // The writer goes out of scope before the reader is built, so the reader sees only what
    // reached the file.
    SettingsStore writer(FilePath());
    for (int i = 0; i < int(std::size(samples)); ++i) {
      writer.SaveSetting(QStringLiteral("Key%1").arg(i), samples[i]);
    }
  }
  SettingsStore reader(FilePath());
  for (int i = 0; i < int(std::size(samples)); ++i) {
    EXPECT_EQ(reader.GetSetting(QStringLiteral("Key%1").arg(i), QStringLiteral("missing")),
              samples[i])
        << "sample " << i;
  }
}

TEST_F(SettingsStoreTest, AWriteThatCannotReachTheFileFails) {
  // A plain file where the folder should be stops root as well as anyone else.
  const QString blocker = m_dir.filePath(QStringLiteral("blocker"));
  QFile file(blocker);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();

  // The folder part of the path names a plain file, so the file cannot be made there; the write
  // must fail with a message that names the path.
  SettingsStore store(blocker + QStringLiteral("/Morvane.ini"));
  try {
    store.SaveSetting(settings::kText1, QStringLiteral("/x/"));
    FAIL() << "the write did not fail";
  } catch (const StepFailure& failure) {
    EXPECT_NE(QString::fromUtf8(failure.what()).indexOf(blocker), -1) << failure.what();
  }
}

TEST_F(SettingsStoreTest, EnvironmentVariableChoosesTheFile) {
  ::setenv(SettingsStore::kFileVariable, FilePath().toLocal8Bit().constData(), 1);
  SettingsStore chosen;
  ::unsetenv(SettingsStore::kFileVariable);
  EXPECT_EQ(chosen.FilePath(), FilePath());

  SettingsStore user;
  // Without the variable, the per-user path ends in the store name used twice.
  EXPECT_TRUE(user.FilePath().endsWith(QStringLiteral("/Morvane/Morvane.ini")))
      << user.FilePath().toStdString();
}

struct BooleanCase {
  const char* text;
  bool expected;
};

class ToBooleanTest : public testing::TestWithParam<BooleanCase> {};

TEST_P(ToBooleanTest, ConvertsWordsAndNumbers) {
  EXPECT_EQ(ToBoolean(QString::fromUtf8(GetParam().text)), GetParam().expected);
}

// Words match in any letter case, and numbers are true unless zero: "-0.0" is false, while "-1",
// "1.5", "+.5" and "1e3" are true.
INSTANTIATE_TEST_SUITE_P(Texts, ToBooleanTest,
                         testing::Values(BooleanCase{"True", true}, BooleanCase{"tRUE", true},
                                         BooleanCase{"false", false}, BooleanCase{"FALSE", false},
                                         BooleanCase{"1", true}, BooleanCase{"-1", true},
                                         BooleanCase{"0", false}, BooleanCase{" 2 ", true},
                                         BooleanCase{"1.5", true}, BooleanCase{"-0.0", false},
                                         BooleanCase{"+.5", true}, BooleanCase{"1e3", true}),
                         CaseNames([](const BooleanCase& c) { return QString::fromUtf8(c.text); }));

class ToBooleanMismatchTest : public testing::TestWithParam<const char*> {};

TEST_P(ToBooleanMismatchTest, FailsWithTypeMismatch) {
  try {
    ToBoolean(QString::fromUtf8(GetParam()));
    FAIL() << "no failure";
  } catch (const StepFailure& failure) {
    EXPECT_STREQ(failure.what(), "Type mismatch");
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, ToBooleanMismatchTest,
                         testing::Values("yes", "", " ", "Truee", "1,5", "1 2", "--1", "."),
                         CaseNames([](const char* text) { return QString::fromUtf8(text); }));

// Each value written by BooleanText must read back as itself through ToBoolean.
TEST(BooleanTextTest, WritesTheWordsThatToBooleanReads) {
  EXPECT_EQ(BooleanText(true), "True");
  EXPECT_EQ(BooleanText(false), "False");
  EXPECT_TRUE(ToBoolean(BooleanText(true)));
  EXPECT_FALSE(ToBoolean(BooleanText(false)));
}

}  // namespace
}  // namespace tessaly

namespace tessaly {
namespace {

// A damaged file: the keys that can still be read are read, the others give their
// defaults, and a write keeps what could be read.
TEST(DamagedSettingsTest, ReadableKeysSurviveAndTheRestFallBackToDefaults) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("Morvane.ini");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Valid keys are mixed with lines that break the ini syntax: raw control and high bytes, an
  // unclosed "[broken" header and an empty key.
  file.write(
      "[Tessaly]\nText1=/data/out/\n\x01\x02\xff\xfe garbage \"=\n[broken\nOption2=True\n=\n");
  // 300 NUL bytes follow, then one more key after them.
  file.write(QByteArray(300, '\0'));
  file.write("\nLastFolder=/home/me/sheets\n");
  file.close();

  SettingsStore store(path);
  // Text1 comes before the damage and still reads. Extension was never stored, so it answers its
  // default.
  EXPECT_EQ(store.GetSetting("Text1", "default"), "/data/out/");
  EXPECT_EQ(store.GetSetting("Extension", "*"), "*");
  // If QSettings refuses the file, this write goes through the set-aside path. The new file must
  // then hold the rescued Text1 beside Extension.
  store.SaveSetting("Extension", "ods");
  EXPECT_EQ(SettingsStore(path).GetSetting("Extension", "*"), "ods");
  EXPECT_EQ(SettingsStore(path).GetSetting("Text1", "default"), "/data/out/");
}

TEST(DamagedSettingsTest, BinaryGarbageGivesDefaultsAndTakesNewValues) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("Morvane.ini");
  QByteArray garbage;
  // 131 is odd, so each run of 256 bytes holds every byte value, NUL and line breaks included.
  for (int i = 0; i < 4096; ++i) garbage += char((i * 131 + 7) % 256);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(garbage);
  file.close();

  // Written before anything was read from it (QSettings then refuses the file), and after.
  SettingsStore(path).SaveSetting("Extension", "ods");
  SettingsStore store(path);
  // Option1 was never stored, so its default comes back even though the file now holds Extension.
  EXPECT_EQ(store.GetSetting("Option1", "1"), "1");
  EXPECT_EQ(store.GetSetting("Extension", "*"), "ods");
  store.SaveSetting("Option1", "True");
  EXPECT_EQ(SettingsStore(path).GetSetting("Option1", "1"), "True");
  // A second write must keep the first: Option1 stays "True" beside the new Option2.
  store.SaveSetting("Option2", "False");
  EXPECT_EQ(SettingsStore(path).GetSetting("Option1", "1"), "True");
  EXPECT_EQ(SettingsStore(path).GetSetting("Option2", "0"), "False");
}

}  // namespace
}  // namespace tessaly
