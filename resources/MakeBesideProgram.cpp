// Writes the files the program finds in its own folder: the Samples folder with the example
// spreadsheets, the hand pointer "HAND-M.CUR" and the drag image "drag.ico".
#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <QTextStream>

#include "resources/PointerFiles.h"
#include "resources/SampleSpreadsheets.h"

namespace {

bool WriteFile(const QString& path, const QByteArray& content, QString* error) {
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit()) {
    return true;
  }
  *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTextStream err(stderr);
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() != 2) {
    err << "usage: " << arguments.value(0) << " <program folder>\n";
    return 2;
  }
  const QDir folder(arguments[1]);
  QString error;
  const bool written =
      tessaly::SampleSpreadsheets::WriteAll(folder.filePath(QStringLiteral("Samples")), &error) &&
      WriteFile(folder.filePath(QStringLiteral("HAND-M.CUR")), tessaly::PointerFiles::HandCursor(),
                &error) &&
      WriteFile(folder.filePath(QStringLiteral("drag.ico")), tessaly::PointerFiles::DragIcon(),
                &error);
  if (!written) {
    err << error << '\n';
    return 1;
  }
  return 0;
}
