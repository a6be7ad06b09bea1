// The main window offscreen: its layout, its start-up against a private settings file,
// and the output-folder controls.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QImageWriter>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <memory>

#include "conversion/office-work/UnoOfficeFactory.h"
#include "core/NumberedProcedure.h"
#include "core/SettingsKeys.h"
#include "shell/MainWindow.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ScriptedFolderPicker.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestEnvironment.h"

namespace tessaly {

namespace {

// The desktop folder of the private home the tests run in (initTestCase).
QString Desktop() { return QDir::homePath() + QStringLiteral("/Desktop/"); }

// Converts a rectangle given in twips to pixels at 15 twips per pixel, with each field divided and
// truncated separately. For example, QRect(120, 120, 7800, 2535) becomes (8, 8, 520, 169).
QRect FromTwips(const QRect& twips) {
  return {twips.x() / 15, twips.y() / 15, twips.width() / 15, twips.height() / 15};
}

// Picks the text a control shows. Push and radio buttons give their text, group boxes their title,
// progress bars and line edits their text. Anything else, such as the ListView1 tree, is judged by
// its tool tip.
QString CaptionOf(QWidget* widget) {
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* frame = qobject_cast<QGroupBox*>(widget)) return frame->title();
  if (auto* bar = qobject_cast<QProgressBar*>(widget)) return bar->text();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
  return widget->toolTip();
}

// A cursor file: an icon whose directory says "cursor" and holds the hot spot.
QByteArray CursorFileBytes(QPoint hotSpot) {
  // Writes a real 32 by 32 icon first so that the bytes are a well-formed ICO file. Only the
  // header fields that tell an icon from a cursor are changed afterwards.
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "ico");
  if (!writer.write(image)) return {};
  QByteArray bytes = buffer.data();
  // The image-type field at offset 2 is 1 for an icon and 2 for a cursor.
  bytes[2] = 2;
  // The first directory entry starts at byte 6. In a cursor its fields at offsets 4 and 6 hold the
  // hot spot's x and y. Only the low byte of each is written, so the coordinates must be below
  // 256.
  bytes[6 + 4] = static_cast<char>(hotSpot.x());
  bytes[6 + 6] = static_cast<char>(hotSpot.y());
  return bytes;
}

// Stands for the end of the program, which must not return into start-up.
struct ProgramEnded {};

// Creates the parent folder first. The result of mkpath is not checked: a folder that cannot be
// made shows up as a failed open. A short write also counts as failure.
bool WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

// Each slot builds its own Window, so settings, answers and counters never carry over from one
// test to the next. Only the home folder set up in initTestCase is shared.
class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  // One window over a private settings file and a private program folder. The office
  // check finds the office at once; the home page never opens a browser.
  struct Window {
    // Declared before settings because members are built in declaration order, and the settings
    // path is taken from this folder.
    QTemporaryDir dir;
    // The file lies in the temporary folder, so every Window starts with no stored settings.
    SettingsStore settings{dir.filePath(QStringLiteral("settings.ini"))};
    ScriptedMessages messages;
    ScriptedFolderPicker picker;
    // Built from the real office launch settings in the environment, but the probe below decides
    // whether the office is reachable.
    UnoOfficeFactory offices{OfficeLaunch::FromEnvironment(), {}};
    QList<QUrl> opened;
    // Counts every call of the probe. The pre-increment always runs before the && is evaluated, so
    // a call is counted even when it then reports the office unreachable.
    int officeChecks = 0;
    bool officeReachable = true;
    // Created last, inside the constructor body, after every service it is handed already exists.
    std::unique_ptr<MainWindow> form;

    // Replaces the store before the window is built, so the window works over the file the caller
    // named.
    explicit Window(StartupServices startup = {}, const QString& settingsFile = {}) {
      if (!settingsFile.isEmpty()) settings = SettingsStore(settingsFile);
      if (startup.programFolder.isEmpty())
        startup.programFolder = dir.filePath(QStringLiteral("program"));
      // By the rows of homePageOpensOnlyOnSeven, a draw maps to floor(draw × 100) + 1. The default
      // of 0.5 gives 51, not seven, so the home page stays shut unless a test asks for it.
      if (!startup.random) startup.random = [] { return 0.5; };
      // Replaces any openUrl the caller passed, so that no browser ever starts and every URL is
      // recorded in opened.
      startup.openUrl = [this](const QUrl& url) { opened.append(url); };
      form = std::make_unique<MainWindow>(MainWindowServices{
          .messages = messages,
          .folderPicker = picker,
          .settings = settings,
          .offices = offices,
          .startup = std::move(startup),
          .officeProbe = [this](OfficeControl&) { return ++officeChecks > 0 && officeReachable; },
          .endProgram = [] { throw ProgramEnded(); },
          .officeLimits = [this] { return ConversionLimits::FromSettings(settings); }});
    }
    // Searches the window's whole tree by object name. Form1 itself is never found this way, which
    // is why the tests special-case it.
    template <typename T>
    T* Find(const QString& name) const {
      return form->findChild<T*>(name);
    }
    QString Stored(const QString& key) const {
      return settings.GetSetting(key, QStringLiteral("<none>"));
    }
    // Clicks and grabs need a window that has been exposed. Tests that only read properties skip
    // this step.
    void ShowAndWait() {
      form->show();
      QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
  };

  // Builds the exact text of a start-up error report: a description, the start-up location and a
  // line number.
  static QString ReportAt(const QString& description, int line) {
    return ErrorReport::Compose(description, Startup::kLocation, line);
  }

  // Kept for the whole run, so HOME and XDG_CONFIG_HOME keep pointing at an existing folder.
  QTemporaryDir m_home;

 private slots:
  // A home of the tests' own with a desktop folder, so that the default output folder does not
  // depend on the machine the tests run on.
  void initTestCase() {
    // Without a valid folder, the environment below would name a folder that does not exist.
    QVERIFY(m_home.isValid());
    qputenv("HOME", QFile::encodeName(m_home.path()));
    // There is no user-dirs file under this config folder, so the desktop falls back to the
    // Desktop folder made next. That is the folder Desktop() names.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(".config")));
    QVERIFY(QDir(m_home.path()).mkpath("Desktop"));
  }

  // Each row gives a control's name, its parent, its place relative to that parent in twips, its
  // caption and its font size in points.
  void controlsStandWhereTheTableSays_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<qreal>("points");
    // The tree shows no caption of its own, so CaptionOf compares this text with its tool tip.
    const QString list = QStringLiteral(
        "Drag and drop files here. Double-click item to remove it. Move | line to right and out "
        "of window to reveal full names.");
    QTest::newRow("ListView1") << "ListView1"
                               << "Form1" << QRect(120, 120, 7800, 2535) << list << 9.0;
    QTest::newRow("ProgressBar1") << "ProgressBar1"
                                  << "Form1" << QRect(120, 6160, 7800, 405) << "Progress Bar"
                                  << 9.0;
    QTest::newRow("PushButton1") << "PushButton1"
                                 << "Form1" << QRect(120, 2745, 3840, 405) << "Add ODS File(s)"
                                 << 11.25;
    QTest::newRow("PushButton4") << "PushButton4"
                                 << "Form1" << QRect(4080, 2745, 3840, 405)
                                 << "Add All File(s) In Folder" << 11.25;
    QTest::newRow("PushButton2") << "PushButton2"
                                 << "Form1" << QRect(120, 5640, 7800, 405)
                                 << "Start Converting To HTML" << 11.25;
    QTest::newRow("PushButton8") << "PushButton8"
                                 << "Form1" << QRect(120, 3255, 3840, 405) << "Clear List" << 11.25;
    QTest::newRow("PushButton9") << "PushButton9"
                                 << "Form1" << QRect(4080, 3255, 3840, 405)
                                 << "Load Sample/Example Files" << 11.25;
    QTest::newRow("Frame3") << "Frame3"
                            << "Form1" << QRect(120, 3710, 7800, 1815) << "Save Option" << 9.0;
    // Frame4 sits inside Frame3, and Text1 and PushButton3 sit inside Frame4. Their rectangles are
    // relative to those frames, not to the window.
    QTest::newRow("Frame4") << "Frame4"
                            << "Frame3" << QRect(480, 510, 6840, 810) << "" << 9.0;
    QTest::newRow("Text1") << "Text1"
                           << "Frame4" << QRect(240, 300, 5670, 345) << "" << 9.0;
    QTest::newRow("PushButton3") << "PushButton3"
                                 << "Frame4" << QRect(6000, 300, 600, 345) << "..." << 11.25;
    QTest::newRow("Option1") << "Option1"
                             << "Frame3" << QRect(240, 300, 3615, 255)
                             << "Save results to this folder:" << 9.0;
    QTest::newRow("Option2") << "Option2"
                             << "Frame3" << QRect(240, 1410, 3615, 255)
                             << "Save results in folder of original file" << 9.0;
  }

  // Checked without Load, so the layout and fonts must already be set when the window is built.
  void controlsStandWhereTheTableSays() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, twips);
    QFETCH(QString, caption);
    QFETCH(qreal, points);
    Window window;
    auto* control = window.Find<QWidget>(name);
    QVERIFY(control);
    QCOMPARE(control->parentWidget()->objectName(), parent);
    // For example, ProgressBar1's (120, 6160, 7800, 405) must be exactly (8, 410, 520, 27) pixels.
    QCOMPARE(control->geometry(), FromTwips(twips));
    QCOMPARE(CaptionOf(control), caption);
    QCOMPARE(control->font().family(), QStringLiteral("Arial"));
    QVERIFY(control->font().bold());
    QCOMPARE(control->font().pointSizeF(), points);
  }

  void windowIsFixedWhiteAndTabbedInTableOrder() {
    Window window;
    MainWindow& form = *window.form;
    QCOMPARE(form.objectName(), QStringLiteral("Form1"));
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    QCOMPARE(form.size(), QSize(536, 445));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    for (const char* name : {"Form1", "Frame3", "Frame4", "Option1", "Option2"}) {
      // Form1 is the window itself, which findChild does not return.
      QWidget* widget = name == QByteArray("Form1") ? &form : window.Find<QWidget>(name);
      QVERIFY2(widget->autoFillBackground(), name);
      QCOMPARE(widget->palette().color(widget->backgroundRole()), QColor(Qt::white));
    }
    QVERIFY(window.Find<QRadioButton>("Option1")->isChecked());
    auto* bar = window.Find<QProgressBar>("ProgressBar1");
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    auto* list = window.Find<QTreeView>("ListView1");
    QVERIFY(!list->rootIsDecorated());
    QVERIFY(list->uniformRowHeights());

    // Only these controls are compared. The focus chain also holds other widgets, such as the
    // tree's inner parts, and those are skipped.
    const QStringList tabOrder = {"ListView1",   "ProgressBar1", "PushButton1", "PushButton4",
                                  "PushButton2", "PushButton8",  "PushButton9", "Frame3",
                                  "Frame4",      "Text1",        "PushButton3", "Option1",
                                  "Option2"};
    QStringList chain;
    QWidget* widget = list;
    // Walks the chain from the list until it comes round to the list again. It also stops once as
    // many names as expected are collected, so an odd chain cannot loop forever.
    do {
      if (tabOrder.contains(widget->objectName())) chain << widget->objectName();
      widget = widget->nextInFocusChain();
    } while (widget != list && chain.size() < tabOrder.size());
    QCOMPARE(chain, tabOrder);
  }

  // The frames take the window's white (the button face when skinned) inside, as the option
  // buttons in them do, whatever the style would shade there.
  void framesAreTheirBackgroundColourInside_data() {
    QTest::addColumn<bool>("skinned");
    QTest::newRow("white") << false;
    QTest::newRow("skinned") << true;
  }

  void framesAreTheirBackgroundColourInside() {
    QFETCH(bool, skinned);
    QTemporaryDir program;
    // A file at x/o.cjs beside the program is taken as the skin. Its content here only has to be a
    // valid style sheet.
    if (skinned) QVERIFY(WriteFile(program.filePath("x/o.cjs"), "QPushButton { color: red; }"));
    Window window({.programFolder = program.path()});
    window.form->Load();
    window.ShowAndWait();
    const QColor expected =
        skinned ? QApplication::palette().color(QPalette::Button) : QColor(Qt::white);
    const QImage image = window.form->grab().toImage();
    for (const char* name : {"Frame3", "Frame4"}) {
      auto* frame = window.Find<QWidget>(name);
      // Maps the frame's corner into window coordinates, so that frame-relative points index the
      // grabbed image of the whole window.
      const QPoint origin = frame->mapTo(window.form.get(), QPoint(0, 0));
      // A line across, just above the bottom border, and one down the middle of the lower
      // half, except where a control of the frame lies.
      QList<QPoint> inside;
      // The lines keep 6 pixels clear of the frame's edges, so that the border itself is never
      // sampled.
      for (int x = 6; x < frame->width() - 6; ++x) inside.append({x, frame->height() - 8});
      for (int y = frame->height() / 2; y < frame->height() - 6; ++y)
        inside.append({frame->width() / 2, y});
      int checked = 0;
      for (const QPoint& at : std::as_const(inside)) {
        // Points over a child control are skipped, because the control may paint its own colour
        // there.
        if (frame->childAt(at)) continue;
        ++checked;
        QVERIFY2(image.pixelColor(origin + at) == expected,
                 qPrintable(QStringLiteral("%1 at %2,%3: %4")
                                .arg(name)
                                .arg(at.x())
                                .arg(at.y())
                                .arg(image.pixelColor(origin + at).name())));
      }
      // Makes sure enough points were actually compared. For Frame4, which is 456 pixels wide,
      // more than 228 points must fall clear of its controls.
      QVERIFY(checked > frame->width() / 2);
    }
  }

  void startupSetsCaptionAndListColumn() {
    Window window;
    window.form->Load();
    QCOMPARE(window.form->windowTitle(), QStringLiteral("Tessaly"));
    // The desktop's icon, built into the program: drawn at each size the desktop asks for.
    for (const int size : {48, 128, 256}) {
      const QImage icon = window.form->windowIcon().pixmap(QSize(size, size)).toImage();
      QCOMPARE(icon.size(), QSize(size, size));
      // An opaque centre shows the icon was really drawn at this size and not left empty.
      QVERIFY(qAlpha(icon.pixel(size / 2, size / 2)) == 255);
    }
    auto* list = window.Find<QTreeView>("ListView1");
    QCOMPARE(list->model()->headerData(0, Qt::Horizontal).toString(),
             QStringLiteral("ODS File(s)"));
    QCOMPARE(list->columnWidth(0), 466);
    QVERIFY(!list->isHeaderHidden());
    QCOMPARE(window.messages.ShownTexts(), QStringList());
  }

  void freshStartChoosesTheDesktopFolder() {
    Window window;
    window.form->Load();
    QCOMPARE(window.Find<QLineEdit>("Text1")->text(), Desktop());
    QVERIFY(window.Find<QRadioButton>("Option1")->isChecked());
    QVERIFY(!window.Find<QRadioButton>("Option2")->isChecked());
    QVERIFY(window.Find<QGroupBox>("Frame4")->isEnabled());
    QCOMPARE(window.Stored(settings::kText1), Desktop());
    // Load probes the office exactly once on a fresh start.
    QCOMPARE(window.officeChecks, 1);
    QCOMPARE(window.messages.ShownTexts(), QStringList());
  }

  // The folder the desktop names for its desktop (its user directories), when it exists;
  // else the home folder, so that the first run does not stop at a missing folder.
  void defaultOutputFolderIsAnExistingDesktopOrTheHome_data() {
    // The file sets XDG_DESKTOP_DIR relative to $HOME. An empty expected path means the home
    // folder itself.
    QTest::addColumn<QByteArray>("userDirs");  // null: no user directories file
    QTest::addColumn<QStringList>("folders");  // made in the home folder
    QTest::addColumn<QString>("shown");        // relative to the home folder
    QTest::newRow("named and there") << QByteArray("XDG_DESKTOP_DIR=\"$HOME/Arbeitsfläche\"\n")
                                     << QStringList{"Arbeitsfläche", "Desktop"} << "Arbeitsfläche/";
    // A desktop that is named but missing falls back to the home folder, even though a Desktop
    // folder exists.
    QTest::newRow("named but missing")
        << QByteArray("XDG_DESKTOP_DIR=\"$HOME/gone\"\n") << QStringList{"Desktop"} << "";
    QTest::newRow("the home itself")
        << QByteArray("XDG_DESKTOP_DIR=\"$HOME/\"\n") << QStringList{"Desktop"} << "";
    QTest::newRow("not named, Desktop there")
        << QByteArray() << QStringList{"Desktop"} << "Desktop/";
    QTest::newRow("not named, no Desktop") << QByteArray() << QStringList{} << "";
  }

  void defaultOutputFolderIsAnExistingDesktopOrTheHome() {
    QFETCH(QByteArray, userDirs);
    QFETCH(QStringList, folders);
    QFETCH(QString, shown);
    QTemporaryDir home;
    // HOME is changed before the folders and file are made and before the Window is built. Both
    // variables hold only while these objects live.
    const ScopedEnvironment homeVariable("HOME", QFile::encodeName(home.path()));
    for (const QString& folder : folders) QVERIFY(QDir(home.path()).mkpath(folder));
    if (!userDirs.isNull()) QVERIFY(WriteFile(home.filePath(".config/user-dirs.dirs"), userDirs));
    const ScopedEnvironment config("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
    Window window;
    window.form->Load();
    // Every shown folder ends in a slash. For the home folder that gives the home path followed by
    // "/".
    QCOMPARE(window.Find<QLineEdit>("Text1")->text(), home.path() + u'/' + shown);
    QCOMPARE(window.messages.ShownTexts(), QStringList());
  }

  void storedChoiceIsRestored_data() {
    // A null text means the key is never stored. An empty text is stored as empty and must stay
    // empty, not be replaced by the desktop.
    QTest::addColumn<QString>("text1");  // a null text: not stored
    QTest::addColumn<QString>("option1");
    QTest::addColumn<QString>("option2");
    QTest::addColumn<QString>("shownText1");
    QTest::addColumn<bool>("option1Chosen");
    QTest::addColumn<bool>("option2Chosen");
    QTest::addColumn<bool>("frame4Enabled");
    QTest::newRow("folder of the original file") << "/data/out/"
                                                 << "False"
                                                 << "True"
                                                 << "/data/out/" << false << true << false;
    // "-1" counts as chosen and "0" as not, the same as "True" and "False".
    QTest::newRow("numbers") << QString() << "-1"
                             << "0" << Desktop() << true << false << true;
    QTest::newRow("cleared folder text")
        << "" << QString() << QString() << "" << true << false << true;
    // With neither option stored as chosen, neither button ends up checked and Frame4 is disabled.
    QTest::newRow("neither option") << QString() << "False"
                                    << "False" << Desktop() << false << false << false;
  }

  void storedChoiceIsRestored() {
    QFETCH(QString, text1);
    QFETCH(QString, option1);
    QFETCH(QString, option2);
    QFETCH(QString, shownText1);
    QFETCH(bool, option1Chosen);
    QFETCH(bool, option2Chosen);
    QFETCH(bool, frame4Enabled);
    Window window;
    if (!text1.isNull()) window.settings.SaveSetting(settings::kText1, text1);
    if (!option1.isNull()) window.settings.SaveSetting(settings::kOption1, option1);
    if (!option2.isNull()) window.settings.SaveSetting(settings::kOption2, option2);
    window.form->Load();
    QCOMPARE(window.Find<QLineEdit>("Text1")->text(), shownText1);
    QCOMPARE(window.Find<QRadioButton>("Option1")->isChecked(), option1Chosen);
    QCOMPARE(window.Find<QRadioButton>("Option2")->isChecked(), option2Chosen);
    QCOMPARE(window.Find<QGroupBox>("Frame4")->isEnabled(), frame4Enabled);
    // Load stores the folder it shows, so the stored value matches the text even when it was only
    // chosen by default.
    QCOMPARE(window.Stored(settings::kText1), shownText1);
    QCOMPARE(window.messages.ShownTexts(), QStringList());
  }

  void failedStartupStepIsReportedAndStartupGoesOn_data() {
    QTest::addColumn<QString>("option1");
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("shownText1");
    // An Option1 value that is not a boolean makes its step fail with the report below. The
    // desktop step still adds the trailing slash.
    QTest::newRow("Option1 is no boolean")
        << "maybe"
        << "/home/u/Desktop" << ReportAt("Type mismatch", 138) << "/home/u/Desktop/";
    // An empty desktop location fails the folder step and leaves Text1 empty.
    QTest::newRow("no desktop folder")
        << "True"
        << "" << ReportAt("Invalid procedure call or argument", 136) << "";
  }

  void failedStartupStepIsReportedAndStartupGoesOn() {
    QFETCH(QString, option1);
    QFETCH(QString, desktop);
    QFETCH(QString, report);
    QFETCH(QString, shownText1);
    // The stored Option1 value stands in each row. Only the desktop location changes, so each row
    // fails a different start-up step.
    Window window({.desktopLocation = [desktop] { return desktop; }});
    window.settings.SaveSetting(settings::kOption1, option1);
    window.form->Load();
    QCOMPARE(window.messages.ShownTexts(), QStringList{report});
    QCOMPARE(window.messages.Shown()[0].title, QStringLiteral("Application Error"));
    QCOMPARE(window.Find<QLineEdit>("Text1")->text(), shownText1);
    // The option keeps its design state, and the steps after the failure still run.
    QVERIFY(window.Find<QRadioButton>("Option1")->isChecked());
    QVERIFY(window.Find<QGroupBox>("Frame4")->isEnabled());
    // The office probe comes after the failed steps. One check shows that start-up went on past
    // the failure.
    QCOMPARE(window.officeChecks, 1);
  }

  void officeOutOfReachEndsTheProgram() {
    Window window;
    window.officeReachable = false;
    // The queued Yes answers the office question. Its effect shows up as the download page being
    // opened.
    window.messages.AnswerNext(MessageAnswer::Yes);
    // Load asks, opens the page and then ends the program. endProgram's throw is the only way out
    // of Load here.
    QVERIFY_THROWS_EXCEPTION(ProgramEnded, window.form->Load());
    QCOMPARE(window.messages.Shown().size(), 1);
    QCOMPARE(window.messages.Shown()[0].title, QStringLiteral("Tessaly Spreadsheet to HTML"));
    QCOMPARE(window.messages.Shown()[0].buttons, MessageButtons::YesNo);
    QCOMPARE(window.opened, QList<QUrl>{QUrl(config::kOfficeDownloadPage)});
  }

  // By the rows, the title is the first 41 characters cut back to their last space. In the
  // 40-character row the 41st character is a space, so "in" stays. In the 60-character row the cut
  // falls inside "folder", so the title ends at "a".
  void applicationTitleIsCutFromTheProductName_data() {
    QTest::addColumn<QString>("productName");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("reportedLine");
    QTest::newRow("three words of 20 characters") << "Tessaly Sheet Makers"
                                                  << "Tessaly Sheet" << 0;
    QTest::newRow("60 characters") << "Tessaly converts each spreadsheet of a folder into web pages"
                                   << "Tessaly converts each spreadsheet of a" << 0;
    QTest::newRow("40 characters are kept")
        << "Tessaly makes web pages of the sheets in one folder for you"
        << "Tessaly makes web pages of the sheets in" << 0;
    QTest::newRow("the product's own")
        << config::kProductDisplayName << "Tessaly Spreadsheet to HTML" << 0;
    QTest::newRow("one word") << "Tessaly"
                              << "Tessaly" << 130;
    QTest::newRow("one long word left")
        << "Tessalyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy Converter"
        << "Tessaly" << 130;
  }

  void applicationTitleIsCutFromTheProductName() {
    QFETCH(QString, productName);
    QFETCH(QString, title);
    QFETCH(int, reportedLine);
    Window window({.productDisplayName = productName});
    window.form->Load();
    QCOMPARE(window.form->ApplicationTitle(), title);
    // The window caption stays "Tessaly" whatever the application title becomes.
    QCOMPARE(window.form->windowTitle(), QStringLiteral("Tessaly"));
    const QStringList reports =
        reportedLine ? QStringList{ReportAt("Invalid procedure call or argument", reportedLine)}
                     : QStringList();
    QCOMPARE(window.messages.ShownTexts(), reports);
    // Start-up went on with the list column.
    QCOMPARE(window.Find<QTreeView>("ListView1")->columnWidth(0), 466);
  }

  void homePageOpensOnlyOnSeven_data() {
    QTest::addColumn<double>("random");
    QTest::addColumn<QString>("homePage");
    QTest::addColumn<bool>("opens");
    const QString home = QStringLiteral("https://home.example.org/");
    // Each row's name is the number its draw gives: floor(draw × 100) + 1. So 0.06 up to just
    // under 0.07 gives seven.
    QTest::newRow("1") << 0.0 << home << false;
    QTest::newRow("6") << 0.059 << home << false;
    QTest::newRow("7, low end") << 0.06 << home << true;
    QTest::newRow("7, high end") << 0.0699 << home << true;
    QTest::newRow("8") << 0.07 << home << false;
    QTest::newRow("100") << 0.9999 << home << false;
    // Even on seven, an empty home page opens nothing.
    QTest::newRow("7, no home page configured") << 0.06 << QString() << false;
  }

  void homePageOpensOnlyOnSeven() {
    QFETCH(double, random);
    QFETCH(QString, homePage);
    QFETCH(bool, opens);
    Window window({.homePage = homePage, .random = [random] { return random; }});
    window.form->Load();
    QCOMPARE(window.opened, opens ? QList<QUrl>{QUrl(homePage)} : QList<QUrl>());
  }

  void skinAndPointerFilesBesideTheProgram_data() {
    QTest::addColumn<QByteArray>("skin");    // null: no skin file
    QTest::addColumn<QByteArray>("cursor");  // null: no cursor file
    QTest::addColumn<bool>("customPointer");
    QTest::addColumn<QString>("report");
    const QByteArray skin = "QPushButton { color: rgb(1, 2, 3); }";
    // Each row gives the skin and cursor file contents, whether a custom pointer results, and the
    // start of any expected report.
    QTest::newRow("neither") << QByteArray() << QByteArray() << false << "";
    QTest::newRow("skin") << skin << QByteArray() << false << "";
    QTest::newRow("cursor") << QByteArray() << CursorFileBytes({5, 9}) << true << "";
    QTest::newRow("unreadable cursor")
        << QByteArray() << QByteArray("not a picture") << false << "Invalid picture";
  }

  void skinAndPointerFilesBesideTheProgram() {
    QFETCH(QByteArray, skin);
    QFETCH(QByteArray, cursor);
    QFETCH(bool, customPointer);
    QFETCH(QString, report);
    QTemporaryDir program;
    if (!skin.isNull()) QVERIFY(WriteFile(program.filePath("x/o.cjs"), skin));
    // HAND-M.CUR beside the program supplies the custom pointer, built here by CursorFileBytes
    // with hot spot (5, 9).
    if (!cursor.isNull()) QVERIFY(WriteFile(program.filePath("HAND-M.CUR"), cursor));
    Window window({.programFolder = program.path()});
    window.form->Load();

    const QColor background =
        skin.isNull() ? QColor(Qt::white) : QApplication::palette().color(QPalette::Button);
    for (const char* name : {"Form1", "Frame3", "Frame4", "Option1", "Option2"}) {
      QWidget* widget =
          name == QByteArray("Form1") ? window.form.get() : window.Find<QWidget>(name);
      QCOMPARE(widget->palette().color(widget->backgroundRole()), background);
    }
    // The style sheet is the skin file's text unchanged. With no skin file it is empty.
    QCOMPARE(window.form->styleSheet(), QString::fromUtf8(skin));

    QCOMPARE(window.form->HasCustomPointerImage(), customPointer);
    // Without a custom image, asking for the custom pointer falls back to the arrow.
    window.form->SetMousePointer(MousePointer::Custom);
    if (customPointer) {
      QCOMPARE(window.form->cursor().shape(), Qt::BitmapCursor);
      QCOMPARE(window.form->cursor().hotSpot(), QPoint(5, 9));
    } else {
      QCOMPARE(window.form->cursor().shape(), Qt::ArrowCursor);
    }
    if (report.isEmpty()) {
      QCOMPARE(window.messages.ShownTexts(), QStringList());
    } else {
      QCOMPARE(window.messages.ShownTexts().size(), 1);
      QVERIFY(window.messages.ShownTexts()[0].startsWith(report));
      QVERIFY(window.messages.ShownTexts()[0].contains(Startup::kLocation + "at line 104"));
    }
  }

  void mousePointerCodes() {
    Window window;
    window.form->SetMousePointer(MousePointer::Hourglass);
    QCOMPARE(window.form->cursor().shape(), Qt::WaitCursor);
    window.form->SetMousePointer(MousePointer::Default);
    QCOMPARE(window.form->cursor().shape(), Qt::ArrowCursor);
    // Arrow must replace a wait cursor that is already set, not just leave the default in place.
    window.form->SetMousePointer(MousePointer::Hourglass);
    window.form->SetMousePointer(MousePointer::Arrow);
    QCOMPARE(window.form->cursor().shape(), Qt::ArrowCursor);
  }

  void progressKeepsTheExactValueAndShowsTheCaptionAsIs() {
    Window window;
    auto* bar = window.Find<QProgressBar>("ProgressBar1");
    // 200/3 is about 66.67. The bar can only hold whole numbers and shows 67, but the exact value
    // is kept separately.
    window.form->SetProgressValue(200.0 / 3);
    window.form->SetProgressCaption(QStringLiteral("Processing: 50%p off %v.ods"));
    QCOMPARE(window.form->LastProgressValue(), 200.0 / 3);
    QCOMPARE(bar->value(), 67);
    // The %p and %v placeholders in the caption are not expanded.
    QCOMPARE(bar->text(), QStringLiteral("Processing: 50%p off %v.ods"));
    // A value above the bar's maximum of 100 fails, and the last accepted value is kept.
    QVERIFY_THROWS_EXCEPTION(StepFailure, window.form->SetProgressValue(150));
    QCOMPARE(window.form->LastProgressValue(), 200.0 / 3);
  }

  void optionClicksStoreTheChoice() {
    Window window;
    window.form->Load();
    window.ShowAndWait();
    auto* frame4 = window.Find<QGroupBox>("Frame4");
    QTest::mouseClick(window.Find<QRadioButton>("Option2"), Qt::LeftButton);
    // Choices are stored as the strings "True" and "False".
    QCOMPARE(window.Stored(settings::kOption1), QStringLiteral("False"));
    QCOMPARE(window.Stored(settings::kOption2), QStringLiteral("True"));
    QVERIFY(!frame4->isEnabled());
    QTest::mouseClick(window.Find<QRadioButton>("Option1"), Qt::LeftButton);
    QCOMPARE(window.Stored(settings::kOption1), QStringLiteral("True"));
    QCOMPARE(window.Stored(settings::kOption2), QStringLiteral("False"));
    QVERIFY(frame4->isEnabled());
  }

  void typingStoresEveryKeystroke() {
    Window window;
    window.form->Load();
    auto* text1 = window.Find<QLineEdit>("Text1");
    // Clearing the field stores the empty text straight away.
    text1->clear();
    QCOMPARE(window.Stored(settings::kText1), QString());
    // Each key is checked on its own, to show that the store follows every keystroke and not just
    // the final text.
    for (const char key : QByteArray("/o")) {
      if (!key) break;
      QTest::keyClick(text1, key);
      QCOMPARE(window.Stored(settings::kText1), text1->text());
    }
    QCOMPARE(text1->text(), QStringLiteral("/o"));
  }

  void unwritableSettingsLeaveTheControlsAsTheUserSetThem() {
    QTemporaryDir dir;
    // A file stands where the settings folder would be, so the store can never be created or
    // written.
    QVERIFY(WriteFile(dir.filePath("blocker"), "a file where a folder should be"));
    // Recording the samples would fail on the same store; that is start-up's business.
    Window window({.recordSampleFiles = [] {}}, dir.filePath("blocker/settings.ini"));
    // Confirms the store really refuses writes before the controls are used.
    QVERIFY_THROWS_EXCEPTION(StepFailure, window.settings.SaveSetting(settings::kText1, "x"));
    window.form->Load();
    window.ShowAndWait();
    QTest::keyClicks(window.Find<QLineEdit>("Text1"), "x");
    QTest::mouseClick(window.Find<QRadioButton>("Option2"), Qt::LeftButton);
    QVERIFY(window.Find<QRadioButton>("Option2")->isChecked());
    QVERIFY(!window.Find<QGroupBox>("Frame4")->isEnabled());
    // The desktop folder is still shown even though it could not be stored. Failed saves change
    // neither the controls nor the messages.
    QCOMPARE(window.Find<QLineEdit>("Text1")->text(), Desktop() + "x");
    QCOMPARE(window.messages.ShownTexts(), QStringList());
  }

  void browseButtonSetsTheFolderText_data() {
    QTest::addColumn<QString>("answer");  // "": cancelled
    QTest::addColumn<QString>("shownText1");
    QTest::addColumn<QString>("lastFolderDot");
    // A chosen folder is shown with a trailing slash but remembered without one. The root folder
    // "/" gets no second slash.
    QTest::newRow("folder gets a slash") << "/data/out"
                                         << "/data/out/"
                                         << "/data/out";
    QTest::newRow("root stays root") << "/"
                                     << "/"
                                     << "/";
    // An empty answer stands for a cancelled picker: both the folder text and the remembered
    // folder keep their earlier values.
    QTest::newRow("cancel changes nothing") << "" << Desktop() << "/earlier";
  }

  void browseButtonSetsTheFolderText() {
    QFETCH(QString, answer);
    QFETCH(QString, shownText1);
    QFETCH(QString, lastFolderDot);
    Window window;
    // The picker must start in the folder remembered under this key.
    window.settings.SaveSetting(settings::kLastFolderDot, QStringLiteral("/earlier"));
    window.form->Load();
    window.ShowAndWait();
    window.picker.AnswerNext(answer);
    QTest::mouseClick(window.Find<QPushButton>("PushButton3"), Qt::LeftButton);
    // Exactly one picker opens per click, even when it is cancelled.
    QCOMPARE(window.picker.Calls().size(), 1);
    QCOMPARE(window.picker.Calls()[0].title, QStringLiteral("Please select folder:"));
    QCOMPARE(window.picker.Calls()[0].initialFolder, QStringLiteral("/earlier"));
    QCOMPARE(window.Find<QLineEdit>("Text1")->text(), shownText1);
    QCOMPARE(window.Stored(settings::kText1), shownText1);
    QCOMPARE(window.Stored(settings::kLastFolderDot), lastFolderDot);
    QCOMPARE(window.messages.ShownTexts(), QStringList());
  }
};

}  // namespace tessaly

TESSALY_QTEST_MAIN(tessaly::MainWindowTest)
#include "tst_mainwindow.moc"
