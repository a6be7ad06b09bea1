#include "shell/QtFileDialog.h"

#include <QFileDialog>

namespace tessaly {

namespace {

// A wildcard whose letters match either case: Qt's dialog on Linux compares exactly.
QString AnyCase(const QString& pattern) {
  if (pattern == QStringLiteral("*.*")) return QStringLiteral("*");
  QString result;
  for (const QChar c : pattern) {
    if (c.isLetter() && c.toLower() != c.toUpper()) {
      result += u'[' + QString(c.toLower()) + QString(c.toUpper()) + u']';
    } else {
      result += c;
    }
  }
  return result;
}

}  // namespace

QString QtFileDialog::QtNameFilters(const QString& filter) {
  const QStringList parts = filter.split(u'|');
  QStringList entries;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& pattern : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
      patterns.append(AnyCase(pattern.trimmed()));
    }
    // The dialog hides the last parenthesis, so the description is shown as it is written.
    entries.append(parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')');
  }
  return entries.join(QStringLiteral(";;"));
}

QStringList QtFileDialog::GetOpenFileNames(const QString& title, const QString& filter) {
  return QFileDialog::getOpenFileNames(m_parent, title, QString(), QtNameFilters(filter), nullptr,
                                       QFileDialog::HideNameFilterDetails);
}

}  // namespace tessaly
