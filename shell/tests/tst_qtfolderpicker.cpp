// The folder picker as the desktop's folder dialog, answered from inside the dialog.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "shell/QtFolderPicker.h"
#include "tests/support/TestEnvironment.h"

namespace tessaly {

class QtFolderPickerTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row gives the folder the picker opens on, where the answerer goes, and the expected
  // answer; "gone" is never created, so the last row opens on a missing folder.
  void answersTheFolderChosenInAModalDialog_data() {
    QTest::addColumn<QString>("initial");  // below the temporary folder
    QTest::addColumn<QString>("goTo");  // "": cancel; "/" the root; else below the temporary folder
    QTest::addColumn<QString>("answer");
    QTest::newRow("opens on the initial folder") << "start"
                                                 << "start"
                                                 << "start";
    QTest::newRow("another folder") << "start"
                                    << "other"
                                    << "other";
    QTest::newRow("the root keeps its slash") << "start"
                                              << "/"
                                              << "/";
    QTest::newRow("cancel") << "start"
                            << ""
                            << "";
    // A remembered folder that is gone: the dialog opens where it would by itself.
    QTest::newRow("missing initial folder") << "gone"
                                            << "other"
                                            << "other";
  }

  void answersTheFolderChosenInAModalDialog() {
    QFETCH(QString, initial);
    QFETCH(QString, goTo);
    QFETCH(QString, answer);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("start") && QDir(dir.path()).mkpath("other"));
    // Leaves "" and "/" as they are, so cancel and the root reach the picker and the comparison
    // unchanged; any other name becomes a path in the temporary folder, e.g. "other" gives
    // <temp>/other.
    const auto inDir = [&](const QString& name) {
      return name.isEmpty() || name == "/" ? name : QDir(dir.path()).filePath(name);
    };
    QWidget owner;
    QtFolderPicker picker(&owner);

    QString title;
    QString openedOn;
    bool modalToOwner = false;
    bool foldersOnly = false;
    QTimer answerer;
    // BrowseForFolder blocks in the modal dialog's event loop; this 10 ms timer finds the dialog
    // there, stops so it answers only once, and answers it.
    connect(&answerer, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      answerer.stop();
      title = dialog->windowTitle();
      // Read before any setDirectory, so it records where the picker opened the dialog.
      openedOn = dialog->directory().absolutePath();
      modalToOwner = dialog->parentWidget() == &owner && dialog->isModal();
      foldersOnly = dialog->fileMode() == QFileDialog::Directory &&
                    dialog->testOption(QFileDialog::ShowDirsOnly);
      if (goTo.isEmpty()) {
        dialog->reject();
      } else {
        // For "/" this asks for the root itself, and the row expects "/" back, not an empty or
        // trimmed path.
        dialog->setDirectory(inDir(goTo));
        QMetaObject::invokeMethod(dialog, "accept");
      }
    });
    answerer.start(10);

    const QString chosen =
        picker.BrowseForFolder(QStringLiteral("Please select folder:"), inDir(initial));
    QCOMPARE(chosen, inDir(answer));
    QCOMPARE(title, QStringLiteral("Please select folder:"));
    // With a missing initial folder only an existing folder is required, and one other than the
    // temporary folder, the parent of the missing one.
    if (QFileInfo(inDir(initial)).isDir()) {
      QCOMPARE(openedOn, inDir(initial));
    } else {
      QVERIFY2(QFileInfo(openedOn).isDir() && openedOn != dir.path(), qPrintable(openedOn));
    }
    QVERIFY(modalToOwner);
    QVERIFY(foldersOnly);
  }
};

}  // namespace tessaly

TESSALY_QTEST_MAIN(tessaly::QtFolderPickerTest)
#include "tst_qtfolderpicker.moc"
