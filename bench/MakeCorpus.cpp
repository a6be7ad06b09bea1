// Writes the benchmark corpus: many small sheets, some mid-size ones and a few large ones,
// always with the same contents, so that runs on different days compare.
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QRandomGenerator>
#include <QTextStream>

#include "tests/support/OdsFixtures.h"

namespace tessaly {
namespace {

struct CorpusPart {
  const char* folder;
  const char* prefix;
  int files;
  int rows;
  int columns;
};

// About 200 small sheets, 40 of 2,000 rows by 10 columns, 4 of 50,000 rows.
constexpr CorpusPart kParts[] = {
    {"small", "small", 200, 20, 6},
    {"mid", "mid", 40, 2000, 10},
    {"large", "large", 4, 50000, 10},
};

const QStringList kWords = {"north", "south", "east",         "west",  "alpha",   "beta", "gamma",
                            "Grüße", "naïve", "Fish & Chips", "a < b", "50% off", "#tag"};

// A heading row, then rows of text, whole numbers, decimals, dates, booleans and, in the
// last column, a formula over the row's first number.
Sheet MakeSheet(QRandomGenerator& random, int rows, int columns) {
  Sheet sheet{QStringLiteral("Data"), {}};
  QList<QVariant> heading;
  for (int c = 0; c < columns; ++c) heading.append(QStringLiteral("Column %1").arg(c + 1));
  sheet.rows.append(heading);
  const QDate epoch(2020, 1, 1);
  for (int r = 0; r < rows; ++r) {
    QList<QVariant> row;
    for (int c = 0; c < columns; ++c) {
      const int number = random.bounded(100000);
      switch (c % 6) {
        case 0:
          row.append(kWords[random.bounded(kWords.size())] + QString::number(r));
          break;
        case 1:
          row.append(number);
          break;
        case 2:
          row.append(number / 100.0);
          break;
        case 3:
          row.append(epoch.addDays(random.bounded(2000)));
          break;
        case 4:
          row.append(random.bounded(2) == 1);
          break;
        default: {
          const QString cell = QStringLiteral("B%1").arg(r + 2);
          const int value = row.size() > 1 ? row[1].toInt() : 0;
          row.append(Formula{QStringLiteral("of:=[.%1]*2").arg(cell), value * 2});
        }
      }
    }
    sheet.rows.append(row);
  }
  return sheet;
}

int Run(const QStringList& arguments) {
  QTextStream err(stderr);
  if (arguments.size() != 2 || arguments[1].startsWith(u'-')) {
    err << "Usage: tessaly_bench_corpus FOLDER\n"
           "Writes FOLDER/small (200 files), FOLDER/mid (40) and FOLDER/large (4).\n";
    return 2;
  }
  const QString root = arguments[1];
  for (const CorpusPart& part : kParts) {
    const QString folder = root + u'/' + QLatin1String(part.folder);
    if (!QDir().mkpath(folder)) {
      err << "Cannot create " << folder << "\n";
      return 1;
    }
    // The same seed every time: the corpus is the same on every machine.
    QRandomGenerator random(20240601u + static_cast<quint32>(part.rows));
    for (int i = 1; i <= part.files; ++i) {
      const QString path = folder + QStringLiteral("/%1-%2.ods")
                                        .arg(QLatin1String(part.prefix))
                                        .arg(i, 3, 10, QLatin1Char('0'));
      QString error;
      if (!WriteOds(path, {MakeSheet(random, part.rows, part.columns)}, &error)) {
        err << error << "\n";
        return 1;
      }
    }
    err << part.files << " files in " << folder << "\n";
  }
  return 0;
}

}  // namespace
}  // namespace tessaly

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return tessaly::Run(app.arguments());
}
