// The file dialog as the desktop's file-open dialog, answered from inside the dialog.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "shell/QtFileDialog.h"
#include "tests/support/TestEnvironment.h"

namespace tessaly {

namespace {

// The filter in its bar-separated form, a description followed by its semicolon-separated patterns
// for each of two entries; the tests expect QtNameFilters to turn it into exactly two Qt entries.
const QString kFilter = QStringLiteral(
    "Calc Spreadsheets (*.ods;*.ots;*.sxc;*.stc)|*.ods;*.ots;*.sxc;*.stc|All Files (*.*)|*.*");

}  // namespace

class QtFileDialogTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row gives the index of a filter entry and the names, sorted regardless of letter case,
  // that its patterns must let through from the nine files made below.
  void filterEntriesMatchAsTheOriginalDialogDoes_data() {
    QTest::addColumn<int>("entry");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("spreadsheets, any letter case")
        << 0 << QStringList{"B.ODS", "c.Sxc", "d.ots", "e.stc", "x.ods"};
    // Names without a dot (noext, odsfile) must pass here, which QDir's plain *.* would not let
    // through.
    QTest::newRow("all files, with or without a dot")
        << 1 << QStringList{"a.txt", "B.ODS",   "c.Sxc", "d.ots",    "e.stc",
                            "noext", "odsfile", "x.ods", "x.ods.bak"};
  }

  void filterEntriesMatchAsTheOriginalDialogDoes() {
    QFETCH(int, entry);
    QFETCH(QStringList, shown);
    QTemporaryDir dir;
    for (const char* name :
         {"a.txt", "B.ODS", "c.Sxc", "d.ots", "e.stc", "noext", "odsfile", "x.ods", "x.ods.bak"}) {
      // Opening each file for writing creates it empty; the file closes when it leaves scope at
      // the end of each turn.
      QFile file(dir.filePath(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Qt separates name filters with ";;", so splitting on it gives one string per entry.
    const QStringList entries = QtFileDialog::QtNameFilters(kFilter).split(QStringLiteral(";;"));
    QCOMPARE(entries.size(), 2);
    // Qt reads the patterns from the last parenthesis, and the dialog shows the rest.
    const QStringList patterns = entries[entry].section(u'(', -1).chopped(1).split(u' ');
    // Name order ignoring case puts B.ODS between a.txt and c.Sxc, as the rows list it;
    // QDir::Files keeps folders and the dot entries out of the list.
    QDir folder(dir.path(), QString(), QDir::Name | QDir::IgnoreCase, QDir::Files);
    // QDir matches name filters without regard to case unless told otherwise, so *.ods lets B.ODS
    // through.
    folder.setNameFilters(patterns);
    QCOMPARE(folder.entryList(), shown);
  }

  void answersTheFilesChosenInAModalDialog_data() {
    QTest::addColumn<QString>("typed");  // "": cancel
    QTest::addColumn<QStringList>("answer");
    // Quoted names in the name box choose several files at once; the answer keeps the order typed,
    // b before a.
    QTest::newRow("one file") << "\"b.ods\"" << QStringList{"b.ods"};
    QTest::newRow("several, in the order chosen")
        << "\"b.ods\" \"a.ods\"" << QStringList{"b.ods", "a.ods"};
    QTest::newRow("cancel") << "" << QStringList();
  }

  void answersTheFilesChosenInAModalDialog() {
    QFETCH(QString, typed);
    QFETCH(QStringList, answer);
    QTemporaryDir dir;
    for (const char* name : {"a.ods", "b.ods"}) {
      QFile file(dir.filePath(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QWidget owner;
    QtFileDialog fileDialog(&owner);

    QString title;
    QStringList filtersShown;
    bool modalToOwner = false;
    bool severalFiles = false;
    // GetOpenFileNames blocks in the dialog's own event loop, so this timer, ticking every 10 ms,
    // is what finds the dialog and answers it from inside that loop.
    QTimer answerer;
    connect(&answerer, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      // Stopped at the first dialog found, so a later tick cannot answer twice.
      answerer.stop();
      title = dialog->windowTitle();
      modalToOwner = dialog->parentWidget() == &owner && dialog->isModal();
      severalFiles = dialog->fileMode() == QFileDialog::ExistingFiles;
      if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        for (int i = 0; i < types->count(); ++i) filtersShown.append(types->itemText(i));
      }
      if (typed.isEmpty()) {
        dialog->reject();
        return;
      }
      // The folder is set before accepting so the typed names resolve in the temporary folder,
      // which is why the expected answer holds full paths there.
      dialog->setDirectory(dir.path());
      dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(typed);
      // Called by name through the meta-object, so the dialog's own accept runs and takes the
      // names from the name box.
      QMetaObject::invokeMethod(dialog, "accept");
    });
    answerer.start(10);

    const QStringList chosen = fileDialog.GetOpenFileNames(QStringLiteral("Add File(s)"), kFilter);
    QStringList expected;
    for (const QString& name : answer) expected.append(dir.filePath(name));
    QCOMPARE(chosen, expected);
    QCOMPARE(title, QStringLiteral("Add File(s)"));
    QVERIFY(modalToOwner);
    QVERIFY(severalFiles);
    // The type box shows each entry's description with its patterns as written in kFilter,
    // semicolons and all.
    QCOMPARE(filtersShown,
             (QStringList{"Calc Spreadsheets (*.ods;*.ots;*.sxc;*.stc)", "All Files (*.*)"}));
  }
};

}  // namespace tessaly

TESSALY_QTEST_MAIN(tessaly::QtFileDialogTest)
#include "tst_qtfiledialog.moc"
