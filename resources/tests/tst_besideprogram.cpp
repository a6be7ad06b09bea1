// The files the build puts beside the program, read the way the program reads them.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>

#include "core/SettingsStore.h"
#include "joblist/JobListModel.h"
#include "shell/PointerImage.h"
#include "shell/SampleFiles.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestEnvironment.h"

namespace tessaly {

class BesideProgramTest : public QObject {
  Q_OBJECT

 private:
  static QString ProgramFolder() { return qEnvironmentVariable("TESSALY_BUILD_DIR"); }

  // The sample spreadsheets the build writes beside the program.
  static QStringList Samples() {
    return {"price-list.ods", "monthly-budget.ods", "project-plan.ods",
            "greetings-multilingual.ods", "sensor-readings.ods"};
  }

  static QImage ImageOf(const QString& name) {
    QImageReader reader(QDir(ProgramFolder()).filePath(name));
    reader.setDecideFormatFromContent(true);
    return reader.read().convertToFormat(QImage::Format_ARGB32);
  }

  // The word after the reserved one in an icon directory: 1 icon, 2 cursor.
  static int DirectoryType(const QString& name) {
    QFile file(QDir(ProgramFolder()).filePath(name));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray head = file.read(4);
    return head.size() == 4 && head[0] == 0 && head[1] == 0 ? quint8(head[2]) | quint8(head[3]) << 8
                                                            : -1;
  }

 private slots:
  void initTestCase() { QVERIFY2(!ProgramFolder().isEmpty(), "TESSALY_BUILD_DIR is not set"); }

  void samplesAreSpreadsheetDocuments_data() {
    QTest::addColumn<QString>("name");
    for (const QString& name : Samples()) QTest::newRow(qPrintable(name)) << name;
  }

  void samplesAreSpreadsheetDocuments() {
    QFETCH(QString, name);
    QFile file(ProgramFolder() + "/Samples/" + name);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    // A document's archive opens with its stored media type.
    const QByteArray head = file.read(100);
    QVERIFY(head.startsWith("PK\x03\x04"));
    QVERIFY(head.contains("mimetypeapplication/vnd.oasis.opendocument.spreadsheet"));
  }

  // On a copy of the samples: a run of the program from the build folder may have left a
  // lock file or a result beside them.
  void recordingTheProgramFolderListsEverySample() {
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("program"));
    QVERIFY(QDir().mkpath(program + "/Samples"));
    for (const QString& name : Samples()) {
      QVERIFY(QFile::copy(ProgramFolder() + "/Samples/" + name, program + "/Samples/" + name));
    }
    SettingsStore settings(dir.filePath(QStringLiteral("Morvane.ini")));
    ScriptedMessages messages;
    SampleFiles samples(settings, messages, program, {}, [] {});
    JobListModel list;
    samples.RecordSampleFiles();
    samples.LoadSampleFiles(list, QStringLiteral("Tessaly"));

    QStringList listed;
    for (int i = 1; i <= list.Count(); ++i) listed.append(QFileInfo(list.TextAt(i)).fileName());
    listed.sort();
    QStringList expected = Samples();
    expected.sort();
    QCOMPARE(listed, expected);
    for (int i = 1; i <= list.Count(); ++i)
      QVERIFY(list.TextAt(i).startsWith(program + "/Samples/"));
  }

  void handCursorLoadsWithItsHotSpotOnTheFingertip() {
    QCOMPARE(DirectoryType(QStringLiteral("HAND-M.CUR")), 2);
    const QCursor cursor = PointerImage::Load(ProgramFolder() + "/HAND-M.CUR");
    QCOMPARE(cursor.pixmap().size(), QSize(32, 32));
    QCOMPARE(cursor.hotSpot(), QPoint(5, 0));

    const QImage image = ImageOf(QStringLiteral("HAND-M.CUR"));
    QCOMPARE(image.pixel(5, 0), qRgba(0, 0, 0, 255));        // the fingertip's outline
    QCOMPARE(image.pixel(5, 1), qRgba(255, 255, 255, 255));  // inside the finger
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(31, 31)), 0);
  }

  void dragImageLoadsAsAnIcon() {
    QCOMPARE(DirectoryType(QStringLiteral("drag.ico")), 1);
    const QCursor cursor = PointerImage::Load(ProgramFolder() + "/drag.ico");
    QCOMPARE(cursor.pixmap().size(), QSize(32, 32));

    // An icon has no hot spot of its own, so the middle must be part of the arrow.
    const QImage image = ImageOf(QStringLiteral("drag.ico"));
    QCOMPARE(image.pixel(16, 16), qRgba(255, 255, 255, 255));
    QCOMPARE(image.pixel(15, 2), qRgba(0, 0, 0, 255));  // the outline above the upper tip
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
  }
};

}  // namespace tessaly

TESSALY_QTEST_MAIN(tessaly::BesideProgramTest)
#include "tst_besideprogram.moc"
