/*
 * Builds the single table of page options that both front ends read, and the texts derived from
 * it. Each Option pairs a `take` that parses a value into a PageOptions field and returns a
 * refusal text with a `values` that gives the setting back when it differs from the default; some
 * also have a `recordValue` that names the setting in every record. Key, Query and QuerySyntax
 * walk the table in its order, so records, queries and help agree. Take either finds an option by
 * name or applies a command line's values to one. The table is built on first use and then shared
 * read-only.
 */
#include "conversion/page/PageOptions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include "office/TextEncodingNumber.h"

namespace tessaly {

namespace {

using Option = PageOptions::Option;

// An option that is on or off: no value (or "true") turns it on, "false" off.
QString TakeSwitch(const QString& name, const QString& value, bool& setting) {
  // "--recalc" given bare arrives here as an empty value and turns the switch on.
  if (value.isEmpty() || value == QLatin1String("true")) {
    setting = true;
  } else if (value == QLatin1String("false")) {
    setting = false;
  } else {
    // The setting is left as it was, and the refusal begins with the option's name, as Take
    // promises.
    return QStringLiteral("%1 takes no value, not \"%2\"").arg(name, value);
  }
  return {};
}

// A switch keeps an empty valueName, so Key writes it as true and Query writes its bare name.
Option Switch(const char* name, const char* help, bool PageOptions::*setting,
              bool alwaysInRecords) {
  Option option;
  option.name = QString::fromLatin1(name);
  option.help = QString::fromUtf8(help);
  // `take` writes through the member pointer into whichever PageOptions it is handed, so one
  // shared table serves every instance.
  option.take = [name = option.name, setting](PageOptions& pages, const QString& value) {
    return TakeSwitch(name, value, pages.*setting);
  };
  option.values = [setting](const PageOptions& pages) {
    // One empty value when on and none when off: Query then writes "&recalc" with no "=" part.
    return pages.*setting ? QStringList{QString()} : QStringList{};
  };
  if (alwaysInRecords) {
    option.recordValue = [setting](const PageOptions& pages) { return QJsonValue(pages.*setting); };
  }
  return option;
}

// A whole number from `minimum` up, written without sign or spaces; `what` says what it
// counts in the message. Nothing is written for it while it is 0.
Option Count(const char* name, const char* valueName, const char* help, int PageOptions::*setting,
             int minimum, const char* what) {
  // The same table shape as Switch, but with a valueName, so Key records the count as a string
  // ("2") rather than as true.
  Option option;
  option.name = QString::fromLatin1(name);
  option.valueName = QString::fromLatin1(valueName);
  option.help = QString::fromUtf8(help);
  option.take = [name = option.name, setting, minimum, what](PageOptions& pages,
                                                             const QString& value) {
    bool number = false;
    const int count = value.toInt(&number);
    // The extra checks refuse forms toInt would still accept: " 3" and "+3" are refused while "3"
    // is taken, and header-rows "-1" falls below its minimum of 0.
    if (!number || count < minimum || value.trimmed() != value || value.startsWith(u'+')) {
      return QStringLiteral("%1 takes %2 from %3, not \"%4\"")
          .arg(name, QString::fromLatin1(what), QString::number(minimum), value);
    }
    pages.*setting = count;
    return QString();
  };
  option.values = [setting](const PageOptions& pages) {
    // A count of 0 adds nothing to Query or Key; csv-first-row takes nothing below 1, so only its
    // unset state is 0.
    return pages.*setting > 0 ? QStringList{QString::number(pages.*setting)} : QStringList{};
  };
  return option;
}

// One character, or a word for one that is awkward to type.
QString TakeCharacter(const QString& name, const QString& value, QString& setting, bool withWords) {
  // The words are tried before the one-character rule, so "tab" becomes a tab instead of being
  // refused for having three characters.
  static const QList<std::pair<QString, QString>> words = {{QStringLiteral("tab"), "\t"},
                                                           {QStringLiteral("semicolon"), ";"},
                                                           {QStringLiteral("comma"), ","}};
  if (withWords) {
    for (const auto& [word, character] : words) {
      if (value == word) {
        setting = character;
        return {};
      }
    }
  }
  // One UTF-16 unit, no control character other than tab, and no surrogate half; a character
  // outside the BMP takes two units and is refused.
  if (value.size() != 1 || (value[0].unicode() < 0x20 && value[0] != u'\t') ||
      value[0].isSurrogate()) {
    return QStringLiteral("%1 takes one character%2, not \"%3\"")
        .arg(name, withWords ? QStringLiteral(" or tab, semicolon, comma") : QString(), value);
  }
  setting = value;
  return {};
}

QString CharacterValue(const QString& setting) {
  // A tab is written back as the word, so the query carries a typeable value that TakeCharacter
  // reads back as a tab.
  return setting == QLatin1String("\t") ? QStringLiteral("tab") : setting;
}

// The push order here is the order help lists, the order Query writes, and the order Take
// searches.
std::vector<Option> MakeTable() {
  std::vector<Option> table;

  Option sheet;
  sheet.name = QStringLiteral("sheet");
  sheet.valueName = QStringLiteral("NAME|N");
  sheet.help = QStringLiteral(
      "Only this sheet in the page: a name, or a number counting from 1 "
      "among the shown sheets. May be given more than once.");
  sheet.repeatable = true;
  sheet.take = [](PageOptions& pages, const QString& value) {
    // An empty name is refused; every other value is appended, so repeated options accumulate.
    if (value.isEmpty()) return QStringLiteral("sheet names no sheet");
    pages.sheets << value;
    return QString();
  };
  sheet.values = [](const PageOptions& pages) { return pages.sheets; };
  // The sheets are always recorded as an array, even an empty one, under the key "sheets" (see
  // Key).
  sheet.recordValue = [](const PageOptions& pages) {
    return QJsonValue(QJsonArray::fromStringList(pages.sheets));
  };
  table.push_back(sheet);

  table.push_back(Switch("split-sheets", "One page per shown sheet, named BASE-SHEET.html.",
                         &PageOptions::splitSheets, true));

  Option images;
  images.name = QStringLiteral("images");
  images.valueName = QStringLiteral("files|skip|inline");
  images.help = QStringLiteral(
      "files: write the pictures beside the page (default); skip: no "
      "pictures, and the page refers to none; inline: the pictures "
      "inside the page, no files beside it.");
  images.take = [](PageOptions& pages, const QString& value) {
    if (value != QLatin1String("files") && value != QLatin1String("skip") &&
        value != QLatin1String("inline")) {
      return QStringLiteral("images takes \"files\", \"skip\" or \"inline\", not \"%1\"")
          .arg(value);
    }
    // Both flags come from one value, so they are never both set; "files" clears both.
    pages.skipImages = value == QLatin1String("skip");
    pages.inlineImages = value == QLatin1String("inline");
    return QString();
  };
  const auto imagesValue = [](const PageOptions& pages) {
    return pages.skipImages     ? QStringLiteral("skip")
           : pages.inlineImages ? QStringLiteral("inline")
                                : QStringLiteral("files");
  };
  images.values = [imagesValue](const PageOptions& pages) {
    // "files" is the default, so it gives no values, while recordValue names it in every record.
    return pages.skipImages || pages.inlineImages ? QStringList{imagesValue(pages)} : QStringList{};
  };
  images.recordValue = [imagesValue](const PageOptions& pages) {
    return QJsonValue(imagesValue(pages));
  };
  table.push_back(images);

  Option links;
  links.name = QStringLiteral("links");
  links.valueName = QStringLiteral("safe|keep");
  links.help = QStringLiteral(
      "safe: links to scripts (javascript:, vbscript:, data: pages) lose "
      "their targets, their texts stay (default); keep: every link as "
      "the office wrote it.");
  links.take = [](PageOptions& pages, const QString& value) {
    if (value != QLatin1String("safe") && value != QLatin1String("keep")) {
      return QStringLiteral("links takes \"safe\" or \"keep\", not \"%1\"").arg(value);
    }
    pages.safeLinks = value == QLatin1String("safe");
    return QString();
  };
  links.values = [](const PageOptions& pages) {
    // "safe" is the default, so only "keep" appears in a query.
    return pages.safeLinks ? QStringList{} : QStringList{QStringLiteral("keep")};
  };
  links.recordValue = [](const PageOptions& pages) {
    return QJsonValue(pages.safeLinks ? QStringLiteral("safe") : QStringLiteral("keep"));
  };
  table.push_back(links);

  table.push_back(Switch("fragment",
                         "Only the tables, without html, head and body, for pasting into "
                         "another page.",
                         &PageOptions::fragment, true));
  table.push_back(Switch("print-ranges",
                         "On sheets with print ranges, only the rows and columns of the print "
                         "ranges.",
                         &PageOptions::printRanges, true));
  // Passing false leaves recordValue empty: Key names recalc, formulas and accessible only when
  // they are on.
  table.push_back(Switch("recalc",
                         "Compute every formula again before writing the page, instead of "
                         "showing the values the file holds.",
                         &PageOptions::recalc, false));
  table.push_back(Switch("formulas",
                         "Give each cell that shows a formula's result the formula, as the "
                         "office shows it, in a data-formula attribute.",
                         &PageOptions::formulas, false));
  table.push_back(Switch("accessible",
                         "Tables a screen reader can read: each with its sheet's name as "
                         "caption, its header rows as table headers, the page in the "
                         "document's language.",
                         &PageOptions::accessible, false));

  table.push_back(Count("header-rows", "N",
                        "With --accessible, the first N rows of a sheet are its header where "
                        "the sheet has no print title rows (default 0).",
                        &PageOptions::headerRows, 0, "a number of rows"));

  Option separator;
  separator.name = QStringLiteral("csv-separator");
  separator.valueName = QStringLiteral("CHAR|tab|semicolon|comma");
  separator.help = QStringLiteral(
      "The character between the fields of .csv, .tsv and .txt "
      "sources (default: comma; tab for .tsv).");
  separator.take = [](PageOptions& pages, const QString& value) {
    return TakeCharacter(QStringLiteral("csv-separator"), value, pages.csvSeparator, true);
  };
  separator.values = [](const PageOptions& pages) {
    return pages.csvSeparator.isEmpty() ? QStringList{}
                                        : QStringList{CharacterValue(pages.csvSeparator)};
  };
  table.push_back(separator);

  Option encoding;
  encoding.name = QStringLiteral("csv-encoding");
  encoding.valueName = QStringLiteral("NAME");
  encoding.help = QStringLiteral(
      "The text encoding of .csv, .tsv and .txt sources, as iconv "
      "names it: UTF-8 (default), windows-1252, ISO-8859-15, UTF-16, "
      "Shift_JIS, ...");
  encoding.take = [](PageOptions& pages, const QString& value) {
    // A negative number from TextEncodingNumber refuses the name; the stored encoding stays as it
    // was.
    if (TextEncodingNumber(value) < 0) {
      return QStringLiteral("csv-encoding: the office knows no text encoding \"%1\"").arg(value);
    }
    pages.csvEncoding = value;
    return QString();
  };
  encoding.values = [](const PageOptions& pages) {
    return pages.csvEncoding.isEmpty() ? QStringList{} : QStringList{pages.csvEncoding};
  };
  table.push_back(encoding);

  Option quote;
  quote.name = QStringLiteral("csv-quote");
  quote.valueName = QStringLiteral("CHAR");
  quote.help = QStringLiteral(
      "The character around quoted fields of .csv, .tsv and .txt "
      "sources (default: \").");
  quote.take = [](PageOptions& pages, const QString& value) {
    return TakeCharacter(QStringLiteral("csv-quote"), value, pages.csvQuote, false);
  };
  quote.values = [](const PageOptions& pages) {
    return pages.csvQuote.isEmpty() ? QStringList{} : QStringList{pages.csvQuote};
  };
  table.push_back(quote);

  table.push_back(Count("csv-first-row", "N",
                        "The first line of .csv, .tsv and .txt sources that is read, counting "
                        "from 1.",
                        &PageOptions::csvFirstRow, 1, "a line number"));
  return table;
}

}  // namespace

const std::vector<Option>& PageOptions::Table() {
  // Built once by the first call to any of the static members, then returned by reference.
  static const std::vector<Option> table = MakeTable();
  return table;
}

const QStringList& PageOptions::Names() {
  static const QStringList names = [] {
    QStringList list;
    for (const Option& option : Table()) list << option.name;
    return list;
  }();
  return names;
}

QString PageOptions::Key() const {
  QJsonObject key;
  for (const Option& option : Table()) {
    // An option whose settings do not change the page is left out of the key.
    if (!option.keysRecords) continue;
    if (option.recordValue) {
      // The first options were keyed by names of their own; records keep them.
      key.insert(option.name == QLatin1String("sheet") ? QStringLiteral("sheets") : option.name,
                 option.recordValue(*this));
      continue;
    }
    const QStringList values = option.values(*this);
    if (values.isEmpty()) continue;
    // A switch that is on records true, a repeatable option records an array, and any other option
    // records its single value, e.g. "csv-separator":";".
    key.insert(option.name, option.valueName.isEmpty() ? QJsonValue(true)
                            : option.repeatable ? QJsonValue(QJsonArray::fromStringList(values))
                                                : QJsonValue(values.constFirst()));
  }
  // QJsonObject keeps its keys sorted, so the text does not depend on table order, and equal
  // settings give equal texts.
  return QString::fromUtf8(QJsonDocument(key).toJson(QJsonDocument::Compact));
}

QString PageOptions::Query() const {
  QString query;
  for (const Option& option : Table()) {
    // For example, sheets {"A b"} with inline images gives "&sheet=A%20b&images=inline", in table
    // order.
    for (const QString& value : option.values(*this)) {
      query += u'&' + option.name;
      // A switch is written as its name alone, which the switch's `take` reads as on.
      if (!option.valueName.isEmpty())
        query += u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
  }
  return query;
}

QString PageOptions::QuerySyntax() {
  QStringList parts;
  for (const Option& option : Table()) {
    QString part = option.name;
    if (!option.valueName.isEmpty()) part += u'=' + option.valueName;
    if (option.repeatable) part += QStringLiteral(" (repeatable)");
    parts << part;
  }
  return parts.join(QStringLiteral(", "));
}

// Exact, case-sensitive match on the name; a name outside the table is refused with a text that
// begins with that name.
QString PageOptions::Take(const QString& name, const QString& value) {
  for (const Option& option : Table()) {
    if (option.name == name) return option.take(*this, value);
  }
  return QStringLiteral("%1 is no page option").arg(name);
}

QString PageOptions::Take(const Option& option, const QStringList& values) {
  // A switch is taken once with an empty value, which turns it on however many times it was given.
  if (option.valueName.isEmpty()) return option.take(*this, {});
  // Only the last value counts, e.g. "--images skip --images inline" gives inline; when no value
  // is given, the default stays.
  if (!option.repeatable) return values.isEmpty() ? QString() : option.take(*this, values.last());
  // Each value is taken in order, stopping at the first refusal; values taken before it stay in
  // the options.
  for (const QString& value : values) {
    const QString refused = option.take(*this, value);
    if (!refused.isEmpty()) return refused;
  }
  return {};
}

}  // namespace tessaly
