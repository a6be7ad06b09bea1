/*
 * Turns the sheets a user asks for into the names of the document's shown sheets, and turns sheet
 * names into page paths. Choose matches each entry exactly, then ignoring case, then as a 1-based
 * number among the shown sheets, and fails with a message that lists the sheets. SafeFileNamePart
 * and PagePaths make file name parts from sheet names that stay distinct when case is ignored.
 */
#include "conversion/SheetSelection.h"

#include <QSet>

namespace tessaly {

namespace {

constexpr int kLongestNamePart = 100;

QString Quoted(const QString& name) { return u'"' + name + u'"'; }

// Builds a message tail that lists the shown sheets with the numbers Choose accepts and the hidden
// ones apart, e.g. its sheets are 1 "A", 2 "C" (hidden, never exported: "B").
QString SheetsTold(const std::vector<SheetInfo>& sheets) {
  QStringList shown;
  QStringList hidden;
  for (const SheetInfo& sheet : sheets) {
    if (sheet.visible) {
      shown << QStringLiteral("%1 %2").arg(shown.size() + 1).arg(Quoted(sheet.name));
    } else {
      hidden << Quoted(sheet.name);
    }
  }
  QString text = QStringLiteral("its sheets are ") + shown.join(QStringLiteral(", "));
  if (!hidden.isEmpty())
    text += QStringLiteral(" (hidden, never exported: %1)").arg(hidden.join(QStringLiteral(", ")));
  return text;
}

}  // namespace

QStringList SheetSelection::Choose(const std::vector<SheetInfo>& sheets,
                                   const QStringList& wanted) {
  std::vector<SheetInfo> shown;
  for (const SheetInfo& sheet : sheets) {
    if (sheet.visible) shown.push_back(sheet);
  }
  QSet<QString> chosen;
  for (const QString& entry : wanted) {
    const SheetInfo* match = nullptr;
    for (const SheetInfo& sheet : sheets) {
      // When several sheets match, the last one wins.
      if (sheet.name == entry) match = &sheet;
    }
    if (!match) {
      for (const SheetInfo& sheet : sheets) {
        if (sheet.name.compare(entry, Qt::CaseInsensitive) == 0) match = &sheet;
      }
    }
    bool isNumber = false;
    const int number = entry.toInt(&isNumber);
    // A name wins over a number: a sheet named "2" is taken by name even when another sheet is
    // second.
    if (!match && isNumber && number >= 1 && number <= static_cast<int>(shown.size())) {
      // Numbers count shown sheets only, so with A, hidden B and C, "2" means C.
      match = &shown[static_cast<size_t>(number - 1)];
    }
    if (!match) {
      throw OfficeError(QStringLiteral("the document has no sheet %1; %2.")
                            .arg(Quoted(entry), SheetsTold(sheets)));
    }
    if (!match->visible) {
      throw OfficeError(
          QStringLiteral("the sheet %1 is hidden, and hidden sheets are never exported; %2.")
              .arg(Quoted(match->name), SheetsTold(sheets)));
    }
    chosen.insert(match->name);
  }
  QStringList names;
  // Names come out in document order, each once, whatever order or repeats `wanted` had. An empty
  // `wanted` gives every shown sheet.
  for (const SheetInfo& sheet : shown) {
    if (wanted.isEmpty() || chosen.contains(sheet.name)) names << sheet.name;
  }
  return names;
}

QString SheetSelection::SafeFileNamePart(const QString& sheetName) {
  QString safe;
  for (const QChar c : sheetName) {
    const bool unsafe =
        c.unicode() < 0x20 || c.unicode() == 0x7f || QStringLiteral("/\\:*?\"<>|").contains(c);
    safe += unsafe ? u'_' : c;
  }
  // A leading dot would hide the page from folder listings.
  if (safe.startsWith(u'.')) safe[0] = u'_';
  // Length counts UTF-16 units, so a 101-unit name keeps 100 units, or 99 when the 100th starts a
  // surrogate pair.
  if (safe.size() > kLongestNamePart) {
    safe.truncate(kLongestNamePart);
    // Never half a character.
    if (safe.back().isHighSurrogate()) safe.chop(1);
  }
  return safe.isEmpty() ? QStringLiteral("_") : safe;
}

QStringList SheetSelection::PagePaths(const QString& output, const QStringList& sheetNames) {
  QString base = output;
  // For "out/report.html" and sheets "A" and "a", the pages are "out/report-A.html" and
  // "out/report-a-2.html", because names that differ only in case clash on case-insensitive file
  // systems.
  if (base.endsWith(QLatin1String(".html"))) base.chop(5);
  QSet<QString> taken;
  QStringList paths;
  for (const QString& name : sheetNames) {
    const QString safe = SafeFileNamePart(name);
    QString part = safe;
    for (int n = 2; taken.contains(part.toCaseFolded()); ++n)
      part = QStringLiteral("%1-%2").arg(safe).arg(n);
    taken.insert(part.toCaseFolded());
    paths << base + u'-' + part + QStringLiteral(".html");
  }
  return paths;
}

}  // namespace tessaly
