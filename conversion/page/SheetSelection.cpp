#include "conversion/page/SheetSelection.h"

#include <QSet>

#include "platform/NativePath.h"
#include "platform/PathText.h"

namespace tessaly {

namespace {

constexpr int kLongestNamePart = 100;
// What a file name may take, in bytes, on the file systems Linux offers.
constexpr qsizetype kLongestFileName = 255;
// A page's name leaves room for the names the office gives the files it writes beside it:
// ".~lock.PAGE#" while it stores, and "STEM_html_CHECKSUM.png" for each picture (STEM: the
// page's name without ".html"; the checksum up to 16 digits, the dotted extension up to 5).
constexpr qsizetype kLongestPageName = kLongestFileName - 6 - 16 - 5 + 5;

// `text` cut, between characters, to at most `bytes` bytes in the encoding of file names.
QString CutToBytes(const QString& text, qsizetype bytes) {
  QString cut = text;
  while (NativePath::Encode(cut).size() > bytes) {
    cut.chop(1);
    if (!cut.isEmpty() && cut.back().isHighSurrogate()) cut.chop(1);
  }
  return cut;
}

QString Quoted(const QString& name) { return u'"' + name + u'"'; }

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
      if (sheet.name == entry) match = &sheet;
    }
    if (!match) {
      for (const SheetInfo& sheet : sheets) {
        if (sheet.name.compare(entry, Qt::CaseInsensitive) == 0) match = &sheet;
      }
    }
    bool isNumber = false;
    const int number = entry.toInt(&isNumber);
    if (!match && isNumber && number >= 1 && number <= static_cast<int>(shown.size())) {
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
  if (safe.size() > kLongestNamePart) {
    safe.truncate(kLongestNamePart);
    // Never half a character.
    if (safe.back().isHighSurrogate()) safe.chop(1);
  }
  return safe.isEmpty() ? QStringLiteral("_") : safe;
}

QStringList SheetSelection::PagePaths(const QString& output, const QStringList& sheetNames) {
  QString base = output;
  if (base.endsWith(QLatin1String(".html"))) base.chop(5);
  // The bytes left for a sheet's part of the page's name "BASE-PART.html".
  const qsizetype room = kLongestPageName - NativePath::Encode(FileNameOf(base) + u'-').size() - 5;
  const auto tooLong = [] {
    return OfficeError(
        QStringLiteral("its pages' names would be longer than a file name may be (%1 bytes)")
            .arg(kLongestFileName));
  };
  // A part cut to nothing (a character longer than the room) becomes "_".
  const auto fitted = [](const QString& safe, qsizetype bytes) {
    const QString cut = CutToBytes(safe, bytes);
    return cut.isEmpty() ? QStringLiteral("_") : cut;
  };
  if (room < 1) throw tooLong();
  QSet<QString> taken;
  QStringList paths;
  for (const QString& name : sheetNames) {
    const QString safe = SafeFileNamePart(name);
    QString part = fitted(safe, room);
    for (int n = 2; taken.contains(part.toCaseFolded()); ++n) {
      const QString number = QStringLiteral("-%1").arg(n);
      if (room <= number.size()) throw tooLong();
      part = fitted(safe, room - number.size()) + number;
    }
    taken.insert(part.toCaseFolded());
    paths << base + u'-' + part + QStringLiteral(".html");
  }
  return paths;
}

}  // namespace tessaly
