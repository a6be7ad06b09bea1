/*
 * Reads page options given as name and value into PageOptions fields; a wrong name or value gives
 * back an error text, and an empty text means the option was taken. Key writes the settings as
 * compact JSON; QJsonObject keeps its keys sorted, so the same settings always give the same text.
 */
#include "conversion/PageOptions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tessaly {

namespace {

// An option that is on or off: no value (or "true") turns it on, "false" off.
QString TakeSwitch(const QString& name, const QString& value, bool& setting) {
  // Any other value leaves the setting as it was and is refused.
  if (value.isEmpty() || value == QLatin1String("true")) {
    setting = true;
  } else if (value == QLatin1String("false")) {
    setting = false;
  } else {
    return QStringLiteral("%1 takes no value, not \"%2\"").arg(name, value);
  }
  return {};
}

}  // namespace

const QStringList& PageOptions::Names() {
  static const QStringList names = {QStringLiteral("sheet"),    QStringLiteral("split-sheets"),
                                    QStringLiteral("images"),   QStringLiteral("links"),
                                    QStringLiteral("fragment"), QStringLiteral("print-ranges")};
  return names;
}

// images becomes one word: skip wins over inline, and neither flag set gives files.
QString PageOptions::Key() const {
  const QJsonObject key{
      {QStringLiteral("sheets"), QJsonArray::fromStringList(sheets)},
      {QStringLiteral("split-sheets"), splitSheets},
      {QStringLiteral("images"), skipImages     ? QStringLiteral("skip")
                                 : inlineImages ? QStringLiteral("inline")
                                                : QStringLiteral("files")},
      {QStringLiteral("links"), safeLinks ? QStringLiteral("safe") : QStringLiteral("keep")},
      {QStringLiteral("fragment"), fragment},
      {QStringLiteral("print-ranges"), printRanges}};
  return QString::fromUtf8(QJsonDocument(key).toJson(QJsonDocument::Compact));
}

QString PageOptions::Take(const QString& name, const QString& value) {
  if (name == QLatin1String("sheet")) {
    if (value.isEmpty()) return QStringLiteral("sheet names no sheet");
    // Each sheet option adds a name, so several sheets can be given.
    sheets << value;
  } else if (name == QLatin1String("split-sheets")) {
    return TakeSwitch(name, value, splitSheets);
  } else if (name == QLatin1String("fragment")) {
    return TakeSwitch(name, value, fragment);
  } else if (name == QLatin1String("print-ranges")) {
    return TakeSwitch(name, value, printRanges);
  } else if (name == QLatin1String("images")) {
    if (value != QLatin1String("files") && value != QLatin1String("skip") &&
        value != QLatin1String("inline")) {
      return QStringLiteral("images takes \"files\", \"skip\" or \"inline\", not \"%1\"")
          .arg(value);
    }
    // Both flags are set on each images option, so a later one replaces an earlier one, and files
    // clears both.
    skipImages = value == QLatin1String("skip");
    inlineImages = value == QLatin1String("inline");
  } else if (name == QLatin1String("links")) {
    if (value != QLatin1String("safe") && value != QLatin1String("keep")) {
      return QStringLiteral("links takes \"safe\" or \"keep\", not \"%1\"").arg(value);
    }
    safeLinks = value == QLatin1String("safe");
  } else {
    return QStringLiteral("%1 is no page option").arg(name);
  }
  return {};
}

}  // namespace tessaly
