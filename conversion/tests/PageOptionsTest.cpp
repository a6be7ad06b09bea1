// The one table of page options: what the command line parses, the query that carries the
// options to a server, and the records that tell pages up to date all come from it.
#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QUrlQuery>

#include "conversion/page/PageOptions.h"

namespace tessaly {
namespace {

struct Given {
  QString name;
  QString value;
};

// Options parsed as the service parses its query, "&a=b&c" without the leading "&".
PageOptions FromQuery(const QString& query, QString* error) {
  PageOptions pages;
  const QUrlQuery parsed(query.mid(1));
  for (const auto& [name, value] : parsed.queryItems(QUrl::FullyDecoded)) {
    const QString refused = pages.Take(name, value);
    if (!refused.isEmpty() && error->isEmpty()) *error = refused;
  }
  return pages;
}

// Settings other than the default for every option, some with values a query must encode.
const QList<QList<Given>> kSettings = {
    {{"sheet", "Sales & costs"}, {"sheet", "2"}, {"sheet", "a=b+c %"}},
    {{"split-sheets", ""}},
    {{"images", "skip"}},
    {{"images", "inline"}},
    {{"links", "keep"}},
    {{"fragment", "true"}},
    {{"print-ranges", ""}},
    {{"recalc", ""}},
    {{"formulas", "true"}},
    {{"accessible", ""}},
    {{"accessible", ""}, {"header-rows", "2"}},
    {{"csv-separator", "semicolon"}},
    {{"csv-separator", "tab"}},
    {{"csv-separator", "|"}},
    {{"csv-separator", "&"}},
    {{"csv-encoding", "windows-1252"}},
    {{"csv-encoding", "UTF-16"}},
    {{"csv-quote", "'"}},
    {{"csv-first-row", "3"}},
    {{"sheet", "One"}, {"recalc", ""}, {"csv-quote", "#"}, {"images", "inline"}},
};

TEST(PageOptionsTest, EveryOptionSurvivesTheQueryAndTheCommandLineAndKeysTheRecords) {
  const QString defaultKey = PageOptions().Key();
  // Records written before the later options keep finding their pages up to date.
  EXPECT_EQ(defaultKey,
            QStringLiteral("{\"fragment\":false,\"images\":\"files\",\"links\":\"safe\","
                           "\"print-ranges\":false,\"sheets\":[],\"split-sheets\":false}"));
  EXPECT_TRUE(PageOptions().Query().isEmpty());
  QStringList covered;
  QStringList keys{defaultKey};
  for (const QList<Given>& setting : kSettings) {
    PageOptions pages;
    QString description;
    for (const Given& given : setting) {
      ASSERT_EQ(pages.Take(given.name, given.value), QString()) << qPrintable(given.name);
      covered << given.name;
      description += given.name + u'=' + given.value + u' ';
    }
    ASSERT_NE(pages, PageOptions()) << qPrintable(description);
    QString error;
    const PageOptions again = FromQuery(pages.Query(), &error);
    EXPECT_TRUE(error.isEmpty()) << qPrintable(description + error);
    EXPECT_EQ(again, pages) << qPrintable(description + pages.Query());
    EXPECT_EQ(again.Key(), pages.Key()) << qPrintable(description);
    // As a command line gives them: each option as often as it has values.
    PageOptions fromArguments;
    for (const PageOptions::Option& option : PageOptions::Table()) {
      const QStringList values = option.values(pages);
      if (!values.isEmpty()) {
        EXPECT_EQ(fromArguments.Take(option, values), QString()) << qPrintable(option.name);
      }
    }
    EXPECT_EQ(fromArguments, pages) << qPrintable(description);
    // Each setting makes other pages, so each keys the records differently.
    EXPECT_FALSE(keys.contains(pages.Key())) << qPrintable(description + pages.Key());
    keys << pages.Key();
  }
  for (const PageOptions::Option& option : PageOptions::Table()) {
    EXPECT_TRUE(covered.contains(option.name)) << qPrintable(option.name);
    EXPECT_TRUE(option.keysRecords) << qPrintable(option.name);
    EXPECT_TRUE(PageOptions::QuerySyntax().contains(
        option.name + (option.valueName.isEmpty() ? QString() : u'=' + option.valueName)))
        << qPrintable(option.name);
  }
}

TEST(PageOptionsTest, WrongValuesAreRefusedByName) {
  const QList<Given> wrong = {
      {"sheet", ""},           {"split-sheets", "yes"},   {"images", "none"},
      {"links", "drop"},       {"recalc", "1"},           {"csv-separator", ""},
      {"csv-separator", ";;"}, {"csv-separator", "\n"},   {"csv-encoding", "no-such-encoding"},
      {"csv-encoding", ""},    {"csv-encoding", "UTF 8"}, {"csv-quote", "ab"},
      {"csv-first-row", "0"},  {"csv-first-row", "-2"},   {"csv-first-row", "two"},
      {"header-rows", "-1"},   {"header-rows", "x"},      {"no-such-option", "x"},
  };
  for (const Given& given : wrong) {
    PageOptions pages;
    const QString refused = pages.Take(given.name, given.value);
    EXPECT_TRUE(refused.startsWith(given.name))
        << qPrintable(given.name + u'=' + given.value + QStringLiteral(": ") + refused);
    EXPECT_EQ(pages, PageOptions()) << qPrintable(given.name + u'=' + given.value);
  }
}

// README is written by hand: it must name every row, as the command line and as the query
// take it.
TEST(PageOptionsTest, ReadmeListsEveryOption) {
  QFile readme(QStringLiteral(TESSALY_SOURCE_DIR "/README.md"));
  ASSERT_TRUE(readme.open(QIODevice::ReadOnly)) << qPrintable(readme.fileName());
  const QString text = QString::fromUtf8(readme.readAll());
  for (const PageOptions::Option& option : PageOptions::Table()) {
    const bool valued = !option.valueName.isEmpty();
    // In a Markdown table a "|" is written "\|".
    const QString asArgument =
        QStringLiteral("`--") + option.name +
        (valued ? u' ' + QString(option.valueName).replace(u'|', QStringLiteral("\\|"))
                : QString()) +
        u'`';
    const QString inQuery =
        u'`' + option.name + (valued ? u'=' + option.valueName : QString()) + u'`';
    EXPECT_TRUE(text.contains(asArgument)) << qPrintable(asArgument);
    EXPECT_TRUE(text.contains(inQuery)) << qPrintable(inQuery);
  }
}

TEST(PageOptionsTest, TheKeyTellsEveryOptionThatChangesAPageAndNeverThePassword) {
  const PageOptions plain;
  QSet<QString> keys{plain.Key()};
  const QList<std::pair<QString, QString>> changes = {
      {"sheet", "Data"}, {"split-sheets", ""}, {"images", "skip"},   {"images", "inline"},
      {"links", "keep"}, {"fragment", ""},     {"print-ranges", ""},
  };
  for (const auto& [name, value] : changes) {
    PageOptions options;
    EXPECT_EQ(options.Take(name, value), QString());
    EXPECT_FALSE(keys.contains(options.Key())) << qPrintable(name + u'=' + value);
    keys.insert(options.Key());
  }
  PageOptions locked;
  locked.password = QStringLiteral("Zq9-secret");
  locked.passwordSource = QStringLiteral("--password-file or TESSALY_PASSWORD");
  EXPECT_EQ(locked.Key(), plain.Key());
  EXPECT_FALSE(locked.Key().contains(QStringLiteral("Zq9")));
}

}  // namespace
}  // namespace tessaly
