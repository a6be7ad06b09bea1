#include "conversion/PageOptions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tessaly {

const QStringList& PageOptions::Names() {
  static const QStringList names = {QStringLiteral("sheet"), QStringLiteral("split-sheets"),
                                    QStringLiteral("images")};
  return names;
}

QString PageOptions::Key() const {
  const QJsonObject key{
      {QStringLiteral("sheets"), QJsonArray::fromStringList(sheets)},
      {QStringLiteral("split-sheets"), splitSheets},
      {QStringLiteral("images"), skipImages ? QStringLiteral("skip") : QStringLiteral("files")}};
  return QString::fromUtf8(QJsonDocument(key).toJson(QJsonDocument::Compact));
}

QString PageOptions::Take(const QString& name, const QString& value) {
  if (name == QLatin1String("sheet")) {
    if (value.isEmpty()) return QStringLiteral("sheet names no sheet");
    sheets << value;
  } else if (name == QLatin1String("split-sheets")) {
    if (value.isEmpty() || value == QLatin1String("true")) {
      splitSheets = true;
    } else if (value == QLatin1String("false")) {
      splitSheets = false;
    } else {
      return QStringLiteral("split-sheets takes no value, not \"%1\"").arg(value);
    }
  } else if (name == QLatin1String("images")) {
    if (value != QLatin1String("files") && value != QLatin1String("skip")) {
      return QStringLiteral("images takes \"files\" or \"skip\", not \"%1\"").arg(value);
    }
    skipImages = value == QLatin1String("skip");
  } else {
    return QStringLiteral("%1 is no page option").arg(name);
  }
  return {};
}

}  // namespace tessaly
