// Editing the job list through the real window offscreen: removing entries, reordering
// them by dragging, the hover pointers, the sample-files button and the office's limits
// read from a private settings file.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <memory>

#include "core/SettingsKeys.h"
#include "shell/MainWindow.h"
#include "shell/SampleFiles.h"
#include "shell/Scramble.h"
#include "shell/tests/KeptOffices.h"
#include "tests/support/RecordingOffice.h"
#include "tests/support/ScriptedFolderPicker.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestEnvironment.h"

// These declarations let the types serve as test-data columns read with QFETCH.
Q_DECLARE_METATYPE(tessaly::MousePointer)
Q_DECLARE_METATYPE(Qt::MouseButton)
Q_DECLARE_METATYPE(Qt::CursorShape)

namespace tessaly {

namespace {

// Thrown by endProgram, so ending the program unwinds out of the test instead of quitting the test
// process.
struct ProgramEnded {};

// An icon file; with `hotSpot` set it says "cursor" and holds the hot spot.
QByteArray IconFileBytes(std::optional<QPoint> hotSpot = {}) {
  // A 32×32 solid blue image written in ICO format to memory. An empty array comes back if the
  // writer fails.
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::blue);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "ico");
  if (!writer.write(image)) return {};
  QByteArray bytes = buffer.data();
  // In the ICO header the word at byte 2 holds the type, 2 meaning cursor. The first directory
  // entry starts at byte 6, and for a cursor its words at offsets 4 and 6 hold the hot spot's x
  // and y. Only the low byte of each is written, so both coordinates must stay below 256.
  if (hotSpot) {
    bytes[2] = 2;
    bytes[6 + 4] = static_cast<char>(hotSpot->x());
    bytes[6 + 6] = static_cast<char>(hotSpot->y());
  }
  return bytes;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
  // Parent folders are made first. The result is true only when the file opened and every byte was
  // written.
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

// Each slot builds its own Window over its own temporary folder, so files, settings and list
// entries never carry over between tests or rows.
class MainWindowEditingTest : public QObject {
  Q_OBJECT

 private:
  // The window over a private settings file and program folder, with the hand pointer and
  // the drag image beside the program unless a test takes them away.
  struct Window {
    QTemporaryDir dir;
    QString program = dir.filePath(QStringLiteral("program"));
    SettingsStore settings{dir.filePath(QStringLiteral("settings.ini"))};
    ScriptedMessages messages;
    ScriptedFolderPicker picker;
    // Each office the window creates is a RecordingOffice kept by KeptOffices, so Last() later
    // shows the limits a run handed to it.
    KeptOffices offices{[] { return std::make_unique<RecordingOffice>(); }};
    // URLs the window asks to open are recorded here instead of being opened.
    QList<QUrl> opened;
    std::unique_ptr<MainWindow> form;

    // The cursor file, with hot spot (3,4), and the drag image are written before the window is
    // built. Load is left to the test, so it can change files and settings first.
    Window() {
      WriteFile(program + "/HAND-M.CUR", IconFileBytes(QPoint(3, 4)));
      WriteFile(program + "/drag.ico", IconFileBytes());
      form = std::make_unique<MainWindow>(MainWindowServices{
          .messages = messages,
          .folderPicker = picker,
          .settings = settings,
          .offices = offices,
          .startup = {.programFolder = program,
                      .random = [] { return 0.5; },
                      .openUrl = [this](const QUrl& url) { opened.append(url); }},
          .officeProbe = [](OfficeControl&) { return true; },
          .endProgram = [] { throw ProgramEnded(); },
          .officeLimits = [this] { return ConversionLimits::FromSettings(settings); }});
    }
    // Start-up, then the window on the (offscreen) screen.
    bool Load(const QStringList& entries = {}) {
      form->Load();
      // Entries are added after start-up. The window is then shown and exposed, so rows have real
      // geometry for the mouse positions computed from it.
      for (const QString& entry : entries) form->JobList().AddJobFile(entry);
      form->show();
      return QTest::qWaitForWindowExposed(form.get());
    }
    template <typename T = QWidget>
    T* Find(const QString& name) const {
      return form->findChild<T*>(name);
    }
    QTreeView* List() const { return Find<QTreeView>(QStringLiteral("ListView1")); }
    QWidget* Viewport() const { return List()->viewport(); }
    // Items count from 1, model rows from 0.
    QRect RowRect(int item) const { return List()->visualRect(form->JobList().index(item - 1)); }
    // The middle of entry `item`; 0: empty space below the last entry.
    QPoint At(int item) const {
      if (item > 0) return RowRect(item).center();
      const int count = form->JobList().Count();
      // With four entries whose last row ends at y 80, the point is (20, 90); an empty list gives
      // (20, 10).
      return {20, count > 0 ? RowRect(count).bottom() + 10 : 10};
    }
    // "N": the middle of entry N (0: empty space below the entries); "N+": on the same row,
    // right of the column, which is narrower than the list.
    QPoint At(const QString& place) const {
      // "3+" loses its '+' and gives row 3's middle, then x moves 20 pixels past the column's
      // right edge. When that falls outside the viewport a null point is returned, which callers
      // check.
      const QPoint inColumn = At(QString(place).remove(u'+').toInt());
      if (!place.endsWith(u'+')) return inColumn;
      const int besideColumn = List()->columnWidth(0) + 20;
      return besideColumn < Viewport()->width() ? QPoint(besideColumn, inColumn.y()) : QPoint();
    }
    QStringList Listed() const {
      QStringList texts;
      for (int i = 1; i <= form->JobList().Count(); ++i) texts.append(form->JobList().TextAt(i));
      return texts;
    }
    void SetBusy(bool busy) const {
      form->SetMousePointer(busy ? MousePointer::Hourglass : MousePointer::Default);
    }
    // Runs a gesture script: "press N", "move N", "release N" (N: entry, 0 empty space, "N+"
    // beside entry N), "remove N" (the entry leaves the list by other means).
    void Play(const QStringList& script, Qt::MouseButton button) const {
      // Each step splits at its first space, so "press 3+" gives "press" and "3+"; "remove" reads
      // a plain number only. QFAIL returns from Play alone, but the failure is still recorded.
      for (const QString& step : script) {
        const QString action = step.section(u' ', 0, 0);
        const QString item = step.section(u' ', 1, 1);
        if (action == u"press") {
          QTest::mousePress(Viewport(), button, {}, At(item));
        } else if (action == u"move") {
          QTest::mouseMove(Viewport(), At(item));
        } else if (action == u"release") {
          QTest::mouseRelease(Viewport(), button, {}, At(item));
        } else if (action == u"remove") {
          // Removes through the job list directly, not through a key or mouse action.
          form->JobList().RemoveAt(item.toInt());
        } else {
          QFAIL(qPrintable("unknown step " + step));
        }
      }
    }
  };

 private slots:
  // Each move onto another entry exchanges the held entry with the one there, so the held entry
  // travels one place per move and the selection follows it.
  void draggingMovesTheHeldEntryOnePlacePerMove_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<int>("selected");
    const QStringList abcd{"A", "B", "C", "D"};
    const QStringList down{"press 1", "move 2", "move 3", "move 4", "release 4"};
    QTest::newRow("down to the bottom")
        << abcd << down << Qt::LeftButton << false << QStringList{"B", "C", "D", "A"} << 4;
    QTest::newRow("right button") << abcd << down << Qt::RightButton << false
                                  << QStringList{"B", "C", "D", "A"} << 4;
    QTest::newRow("while busy") << abcd << down << Qt::LeftButton << true
                                << QStringList{"B", "C", "D", "A"} << 4;
    QTest::newRow("down and back up")
        << abcd
        << QStringList{"press 1", "move 2", "move 3", "move 4", "move 3", "move 2", "release 2"}
        << Qt::LeftButton << false << QStringList{"B", "A", "C", "D"} << 2;
    QTest::newRow("from the bottom up")
        << abcd << QStringList{"press 4", "move 3", "move 2", "move 1", "release 1"}
        << Qt::LeftButton << false << QStringList{"D", "A", "B", "C"} << 1;
    // The pressed "A" moves below "X". The move onto the second "A" swaps nothing, since its text
    // matches the held one, so the list stays X, A, A, C with row 2 selected.
    QTest::newRow("identical texts do not pass")
        << QStringList{"A", "X", "A", "C"}
        << QStringList{"press 1", "move 2", "move 3", "release 3"} << Qt::LeftButton << false
        << QStringList{"X", "A", "A", "C"} << 2;
    QTest::newRow("empty space does nothing, entries resume")
        << abcd << QStringList{"press 2", "move 0", "move 0", "move 1", "release 1"}
        << Qt::LeftButton << false << QStringList{"B", "A", "C", "D"} << 1;
    QTest::newRow("no moves after the release")
        << abcd << QStringList{"press 1", "move 2", "release 2", "move 3", "move 4"}
        << Qt::LeftButton << false << QStringList{"B", "A", "C", "D"} << 2;
    // Pressing and releasing entry 1 leaves A held, and the press on empty space keeps holding it.
    // So move 2 and move 3 carry A to place 3.
    QTest::newRow("a press on empty space moves the entry last pressed")
        << abcd << QStringList{"press 1", "release 1", "press 0", "move 2", "move 3", "release 3"}
        << Qt::LeftButton << false << QStringList{"B", "C", "A", "D"} << 3;
    // After entry 2 is removed nothing is held, so the later moves change nothing and no entry is
    // selected.
    QTest::newRow("a removed entry is no longer held")
        << abcd << QStringList{"press 2", "release 2", "remove 2", "press 0",
                               "move 1",  "move 3",    "release 3"}
        << Qt::LeftButton << false << QStringList{"A", "C", "D"} << 0;
    // Right of the column the row still holds its entry: it is the one pressed and moved.
    QTest::newRow("pressed beside the column")
        << abcd << QStringList{"press 1", "release 1", "press 3+", "move 4+", "release 4+"}
        << Qt::LeftButton << false << QStringList{"A", "B", "D", "C"} << 4;
    // C is held at 3. Removing entry 1 shifts it to 2, and move 3 then swaps it with D, giving B,
    // D, C.
    QTest::newRow("the held entry follows a removal above it")
        << abcd << QStringList{"press 3", "release 3", "remove 1", "press 0", "move 3", "release 3"}
        << Qt::LeftButton << false << QStringList{"B", "D", "C"} << 3;
  }

  void draggingMovesTheHeldEntryOnePlacePerMove() {
    QFETCH(QStringList, entries);
    QFETCH(QStringList, script);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, busy);
    QFETCH(QStringList, listed);
    QFETCH(int, selected);
    Window window;
    QVERIFY(window.Load(entries));
    // Busy is set after loading, so dragging is checked to work, and to leave the hourglass in
    // place, under the busy pointer.
    window.SetBusy(busy);
    window.Play(script, button);
    QCOMPARE(window.Listed(), listed);
    QCOMPARE(window.form->SelectedItem(), selected);
    QCOMPARE(window.form->MousePointerValue(),
             busy ? MousePointer::Hourglass : MousePointer::Default);
    QCOMPARE(window.messages.ShownTexts(), QStringList());
  }

  void listShowsTheDragImageWhileAnEntryIsHeld_data() {
    QTest::addColumn<QByteArray>("dragImage");  // null: no file
    QTest::addColumn<Qt::CursorShape>("whileHeld");
    QTest::newRow("drag.ico") << IconFileBytes() << Qt::BitmapCursor;
    QTest::newRow("missing") << QByteArray() << Qt::ArrowCursor;
    QTest::newRow("unreadable") << QByteArray("not a picture") << Qt::ArrowCursor;
  }

  void listShowsTheDragImageWhileAnEntryIsHeld() {
    QFETCH(QByteArray, dragImage);
    QFETCH(Qt::CursorShape, whileHeld);
    Window window;
    // The file the constructor wrote is removed, so each row's bytes, or no file at all, decide;
    // this happens before Load.
    QFile::remove(window.program + "/drag.ico");
    if (!dragImage.isNull()) QVERIFY(WriteFile(window.program + "/drag.ico", dragImage));
    QVERIFY(window.Load({"A", "B"}));
    window.Play({"press 1"}, Qt::LeftButton);
    // While an entry is held the list shows a bitmap cursor made from drag.ico. Without a readable
    // image it keeps the arrow, and no message is shown.
    QCOMPARE(window.List()->cursor().shape(), whileHeld);
    window.Play({"move 2", "release 2"}, Qt::LeftButton);
    QCOMPARE(window.List()->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(window.Listed(), (QStringList{"B", "A"}));
    QCOMPARE(window.messages.ShownTexts(), QStringList());
  }

  // An exchange in the bottom band brings the entry below into view, in the top band the
  // entry above; in between the list stays where it is.
  void exchangesAtTheEdgesScrollTheNextEntryIntoView_data() {
    QTest::addColumn<bool>("down");
    QTest::newRow("bottom band") << true;
    QTest::newRow("top band") << false;
  }

  void exchangesAtTheEdgesScrollTheNextEntryIntoView() {
    QFETCH(bool, down);
    Window window;
    QStringList entries;
    for (int i = 1; i <= 40; ++i)
      entries.append(QStringLiteral("entry %1").arg(i, 2, 10, QChar(u'0')));
    QVERIFY(window.Load(entries));
    QTreeView* list = window.List();
    QScrollBar* scroll = list->verticalScrollBar();
    const int rowHeight = window.RowRect(1).height();
    const int viewHeight = window.Viewport()->height();
    // The view must show more than four rows, so some moves pass before the edge band is reached.
    QVERIFY(viewHeight > 4 * rowHeight);
    // For the top band the list is first scrolled so entry 20 is at the top, leaving entries above
    // it to bring into view.
    if (!down) list->scrollTo(window.form->JobList().index(19), QAbstractItemView::PositionAtTop);
    const int top = list->indexAt(QPoint(1, 1)).row() + 1;
    // A point in the edge band: half a row from the edge, on an entry.
    const QPoint edge(20, down ? viewHeight - rowHeight / 2 : rowHeight / 2);
    const int edgeItem = list->indexAt(edge).row() + 1;
    QVERIFY(edgeItem > 0);
    // Downwards, the drag starts at the first visible entry; upwards, three entries below the edge
    // entry. With 20 at the top, the edge entry is 20, and the drag starts at 23 and moves over 22
    // and 21, leaving the held entry at 21.
    const int start = down ? top : edgeItem + 3;
    const int step = down ? 1 : -1;
    const int next = edgeItem + step;
    // The entry beyond the edge must start out of view, or the final check proves nothing.
    QVERIFY(!window.Viewport()->rect().contains(window.RowRect(next)));

    QTest::mousePress(window.Viewport(), Qt::LeftButton, {}, window.At(start));
    const int scrolled = scroll->value();
    for (int item = start + step; item != edgeItem; item += step) {
      QTest::mouseMove(window.Viewport(), window.At(item));
    }
    // Moves in between exchange entries without scrolling.
    QCOMPARE(scroll->value(), scrolled);
    QCOMPARE(window.form->JobList().TextAt(edgeItem - step), entries[start - 1]);
    QTest::mouseMove(window.Viewport(), edge);
    QTest::mouseRelease(window.Viewport(), Qt::LeftButton, {}, edge);

    // The last move, inside the band, puts the held entry at the edge and scrolls the entry beyond
    // it into view.
    QCOMPARE(window.form->JobList().TextAt(edgeItem), entries[start - 1]);
    QVERIFY(window.Viewport()->rect().contains(window.RowRect(next)));
  }

  // Delete, with or without Shift or Ctrl, removes the selected entry; Backspace and other keys do
  // not. A double-click removes the entry under the pointer, also beside the column, and on empty
  // space it removes the selected entry. Nothing is removed while busy.
  void deleteAndDoubleClickRemoveTheSelectedEntry_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("selected");  // 0: none
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QStringList>("listed");
    const QStringList all{"1", "2", "3", "4", "5"};
    QTest::newRow("Delete, third of five")
        << 5 << 3 << "Delete" << false << QStringList{"1", "2", "4", "5"};
    QTest::newRow("Shift+Delete") << 5 << 3 << "Shift+Delete" << false
                                  << QStringList{"1", "2", "4", "5"};
    QTest::newRow("Ctrl+Delete") << 5 << 5 << "Ctrl+Delete" << false
                                 << QStringList{"1", "2", "3", "4"};
    QTest::newRow("Backspace") << 5 << 3 << "Backspace" << false << all;
    QTest::newRow("another key") << 5 << 3 << "X" << false << all;
    QTest::newRow("Delete, nothing selected") << 5 << 0 << "Delete" << false << all;
    QTest::newRow("Delete, empty list") << 0 << 0 << "Delete" << false << QStringList();
    QTest::newRow("Delete while busy") << 5 << 3 << "Delete" << true << all;
    // Entry 1 is selected, but entry 4, under the pointer, is the one removed.
    QTest::newRow("double-click an entry")
        << 5 << 1 << "double-click 4" << false << QStringList{"1", "2", "3", "5"};
    QTest::newRow("double-click beside an entry")
        << 5 << 1 << "double-click 4+" << false << QStringList{"1", "2", "3", "5"};
    QTest::newRow("double-click the first entry")
        << 5 << 0 << "double-click 1" << false << QStringList{"2", "3", "4", "5"};
    QTest::newRow("double-click empty space")
        << 5 << 2 << "double-click 0" << false << QStringList{"1", "3", "4", "5"};
    QTest::newRow("double-click empty space, nothing selected")
        << 5 << 0 << "double-click 0" << false << all;
    QTest::newRow("double-click while busy") << 5 << 1 << "double-click 4" << true << all;
  }

  void deleteAndDoubleClickRemoveTheSelectedEntry() {
    QFETCH(int, count);
    QFETCH(int, selected);
    QFETCH(QString, action);
    QFETCH(bool, busy);
    QFETCH(QStringList, listed);
    Window window;
    QStringList entries;
    for (int i = 1; i <= count; ++i) entries.append(QString::number(i));
    QVERIFY(window.Load(entries));
    // SelectItem counts from 1; 0 leaves nothing selected.
    if (selected > 0) window.form->SelectItem(selected);
    // The list gets the focus before keys are sent to it.
    window.List()->setFocus();
    window.SetBusy(busy);
    if (action.startsWith(u"double-click")) {
      const QPoint at = window.At(action.section(u' ', 1));
      // A null point means there is no room beside the column, and the row cannot run.
      QVERIFY(!at.isNull());
      QTest::mouseDClick(window.Viewport(), Qt::LeftButton, {}, at);
    } else {
      // QKeySequence parses texts such as "Shift+Delete"; "X" sends the letter key.
      QTest::keySequence(window.List(), QKeySequence(action));
    }
    QCOMPARE(window.Listed(), listed);
    QCOMPARE(window.messages.ShownTexts(), QStringList());
  }

  void clearListEmptiesTheListUnlessBusy_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<int>("left");
    QTest::newRow("entries") << 3 << false << 0;
    QTest::newRow("empty") << 0 << false << 0;
    QTest::newRow("busy") << 3 << true << 3;
  }

  void clearListEmptiesTheListUnlessBusy() {
    QFETCH(int, count);
    QFETCH(bool, busy);
    QFETCH(int, left);
    Window window;
    // mid(0, count) keeps the first `count` entries, none for 0.
    QVERIFY(window.Load(QStringList{"a", "b", "c"}.mid(0, count)));
    // Selecting entry 1 in an empty list is part of the "empty" row.
    window.form->SelectItem(1);
    window.SetBusy(busy);
    // PushButton8 clears the list unless the pointer shows busy.
    QTest::mouseClick(window.Find<QPushButton>("PushButton8"), Qt::LeftButton);
    QCOMPARE(window.form->JobList().Count(), left);
    QCOMPARE(window.messages.ShownTexts(), QStringList());
  }

  // Buttons switch the pointer from Default to the custom hand on hover, while the window, frames,
  // options and list switch it from Custom back to Default. Text1 and ProgressBar1 leave it as it
  // was, and with the hourglass set nothing changes.
  void hoverPointers_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<MousePointer>("before");
    QTest::addColumn<MousePointer>("after");
    for (const char* button : {"PushButton1", "PushButton2", "PushButton3", "PushButton4",
                               "PushButton8", "PushButton9"}) {
      QTest::addRow("%s", button) << button << MousePointer::Default << MousePointer::Custom;
      QTest::addRow("%s while busy", button)
          << button << MousePointer::Hourglass << MousePointer::Hourglass;
    }
    for (const char* plain : {"Form1", "Frame3", "Frame4", "Option1", "Option2", "ListView1"}) {
      QTest::addRow("%s", plain) << plain << MousePointer::Custom << MousePointer::Default;
      QTest::addRow("%s while busy", plain)
          << plain << MousePointer::Hourglass << MousePointer::Hourglass;
    }
    for (const char* without : {"Text1", "ProgressBar1"}) {
      QTest::addRow("%s keeps the pointer", without)
          << without << MousePointer::Custom << MousePointer::Custom;
    }
  }

  void hoverPointers() {
    QFETCH(QString, control);
    QFETCH(MousePointer, before);
    QFETCH(MousePointer, after);
    Window window;
    QVERIFY(window.Load({"A"}));
    // The hand pointer comes from the HAND-M.CUR the constructor wrote.
    QVERIFY(window.form->HasCustomPointerImage());
    // Form1 stands for the window itself and ListView1 for the list's viewport, which receives the
    // list's mouse events.
    QWidget* target = control == u"Form1"       ? window.form.get()
                      : control == u"ListView1" ? window.Viewport()
                                                : window.Find(control);
    QVERIFY(target);
    // Inside the control but clear of the controls it holds.
    QPoint at = target->rect().center();
    // The middle of the window or a frame may lie on a control it holds, so a point three pixels
    // in from the bottom-left corner is used. The next line checks that point is clear, except on
    // the list.
    if (control == u"Form1" || control.startsWith(u"Frame")) at = QPoint(3, target->height() - 3);
    QVERIFY(!target->childAt(at) || control == u"ListView1");

    // The window system passes on a move only when the pointer changes place, and the
    // window of the row before stood in the same place.
    QTest::mouseMove(target, at + QPoint(1, 1));
    // The pointer is set after the first move and before the second, so the move to `at` alone
    // decides the result.
    window.form->SetMousePointer(before);
    QTest::mouseMove(target, at);
    QCOMPARE(window.form->MousePointerValue(), after);
    // Custom shows as a bitmap cursor, the hourglass as the wait cursor and Default as the arrow.
    const Qt::CursorShape shape = after == MousePointer::Custom      ? Qt::BitmapCursor
                                  : after == MousePointer::Hourglass ? Qt::WaitCursor
                                                                     : Qt::ArrowCursor;
    QCOMPARE(window.form->cursor().shape(), shape);
  }

  // Each row answers the open-folder question once per click; only a Yes opens the samples folder.
  void sampleFilesAreAddedOnceAndMissingOnesSkipped_data() {
    QTest::addColumn<QList<MessageAnswer>>("answers");
    QTest::addColumn<bool>("folderOpened");
    QTest::newRow("No, No") << QList<MessageAnswer>{MessageAnswer::No, MessageAnswer::No} << false;
    QTest::newRow("No, Yes") << QList<MessageAnswer>{MessageAnswer::No, MessageAnswer::Yes} << true;
  }

  void sampleFilesAreAddedOnceAndMissingOnesSkipped() {
    QFETCH(QList<MessageAnswer>, answers);
    QFETCH(bool, folderOpened);
    Window window;
    const QString samples = window.program + SampleFiles::kSamplesFolder;
    // All three samples exist at start-up, and b.ods is already listed.
    for (const char* name : {"a.ods", "b.ods", "gone.ods"}) QVERIFY(WriteFile(samples + name, "x"));
    QVERIFY(window.Load({samples + "b.ods"}));
    // Start-up recorded the samples in the settings.
    QVERIFY(!window.settings.GetSetting(settings::kSnapshot, {}).isEmpty());
    // After start-up gone.ods disappears and late.ods appears. The list ends with b.ods once and
    // a.ods, so only recorded files still present are added, b.ods is not added twice, and a
    // second click adds nothing more.
    QVERIFY(QFile::remove(samples + "gone.ods"));
    QVERIFY(WriteFile(samples + "late.ods", "x"));

    for (MessageAnswer answer : answers) {
      window.messages.AnswerNext(answer);
      QTest::mouseClick(window.Find<QPushButton>("PushButton9"), Qt::LeftButton);
    }
    QCOMPARE(window.Listed(), (QStringList{samples + "b.ods", samples + "a.ods"}));
    QCOMPARE(window.messages.ShownTexts(),
             QStringList(answers.size(), SampleFiles::kOpenFolderQuestion));
    // The question carries the window's title.
    QCOMPARE(window.messages.Shown().last().title, window.form->ApplicationTitle());
    // Only a Yes opens the samples folder, as a local-file URL.
    QCOMPARE(window.opened,
             folderOpened ? QList<QUrl>{QUrl::fromLocalFile(samples)} : QList<QUrl>());
  }

  // Start-up records the samples when nothing is recorded, or when the record names no file
  // of this program's Samples folder (it was made where the program stood before); a record
  // of this folder stays as it is, also when the folder has changed since.
  void startupRecordsTheSamplesOnlyWhenNoRecordNamesThisFolder_data() {
    QTest::addColumn<QString>("recorded");  // "here/" stands for this program's Samples folder
    QTest::addColumn<QString>("afterStartup");
    // Several recorded files are joined with '|'.
    QTest::newRow("nothing recorded") << ""
                                      << "here/a.ods|here/b.ods";
    QTest::newRow("recorded here") << "here/a.ods"
                                   << "here/a.ods";
    QTest::newRow("recorded here, the file gone since") << "here/gone.ods"
                                                        << "here/gone.ods";
    QTest::newRow("recorded where the program stood before")
        << "/opt/old/Samples/a.ods|/opt/old/Samples/b.ods"
        << "here/a.ods|here/b.ods";
    // A file in a folder below Samples does not count as this folder, so the samples are recorded
    // anew.
    QTest::newRow("recorded in a folder below the Samples folder") << "here/old/a.ods"
                                                                   << "here/a.ods|here/b.ods";
  }

  void startupRecordsTheSamplesOnlyWhenNoRecordNamesThisFolder() {
    QFETCH(QString, recorded);
    QFETCH(QString, afterStartup);
    Window window;
    const QString samples = window.program + SampleFiles::kSamplesFolder;
    for (const char* name : {"a.ods", "b.ods"}) QVERIFY(WriteFile(samples + name, "x"));
    // Records are kept scrambled, so expected values are scrambled the same way, with the samples
    // key and a callback that does nothing, and compared in that form.
    const auto scramble = [](const QString& text) {
      return Scramble::ScrambleText(text, SampleFiles::kScrambleKey, [] {});
    };
    if (!recorded.isEmpty()) {
      // Saved before Load, so start-up finds it.
      window.settings.SaveSetting(settings::kSnapshot,
                                  scramble(QString(recorded).replace("here/", samples)));
    }
    QVERIFY(window.Load());
    QCOMPARE(window.settings.GetSetting(settings::kSnapshot, {}),
             scramble(QString(afterStartup).replace("here/", samples)));
    QCOMPARE(window.messages.ShownTexts(), QStringList());
  }

  void eachRunGivesTheOfficeItsLimitsFromTheSettings_data() {
    // Null: no such key. Timeout, restart-after and memory allowance, as set and as read.
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QList<int>>("limits");
    // The expected memory default comes from the same function the code uses.
    const int memory = ConversionLimits::DefaultMemoryLimitMb(1);
    QTest::newRow("not set") << QStringList{QString(), QString(), QString()}
                             << QList<int>{120, 200, memory};
    QTest::newRow("set") << QStringList{"30", "5", "2048"} << QList<int>{30, 5, 2048};
    QTest::newRow("zero switches off") << QStringList{"0", "0", "0"} << QList<int>{0, 0, 0};
    QTest::newRow("negative") << QStringList{"-1", "-5", "-2"} << QList<int>{120, 200, memory};
    QTest::newRow("fraction") << QStringList{"1.5", "2e3", "1.5"} << QList<int>{120, 200, memory};
    QTest::newRow("words") << QStringList{"soon", "True", "lots"} << QList<int>{120, 200, memory};
    QTest::newRow("empty") << QStringList{"", "", ""} << QList<int>{120, 200, memory};
    QTest::newRow("too large") << QStringList{"99999999999", "+7", "99999999999"}
                               << QList<int>{120, 200, memory};
  }

  void eachRunGivesTheOfficeItsLimitsFromTheSettings() {
    QFETCH(QStringList, values);
    QFETCH(QList<int>, limits);
    const QStringList keys = {settings::kOfficeTimeout, settings::kOfficeRestartAfter,
                              settings::kOfficeMemoryLimitMB};
    const auto applied = [](const ConversionLimits& office) {
      return QList<int>{office.callTimeoutSeconds, office.restartAfterDocuments,
                        office.memoryLimitMb};
    };
    Window window;
    QVERIFY(window.Load());
    QPushButton* start = window.Find<QPushButton>("PushButton2");
    for (int i = 0; i < keys.size(); ++i) {
      // Saved after start-up and before the click, so the values can only have been read when the
      // run starts.
      if (!values[i].isNull()) window.settings.SaveSetting(keys[i], values[i]);
    }
    QTest::mouseClick(start, Qt::LeftButton);
    // QTRY_VERIFY processes events and polls until the run ends or its timeout passes.
    QTRY_VERIFY(!window.form->RunGoesOn());
    // The office created for this run holds the limits it was given.
    QCOMPARE(applied(window.offices.Last()->Control().Limits()), limits);
    // Read again at the next run.
    for (const QString& key : keys) window.settings.SaveSetting(key, "1600");
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_VERIFY(!window.form->RunGoesOn());
    QCOMPARE(applied(window.offices.Last()->Control().Limits()), (QList<int>{1600, 1600, 1600}));
    // The list is empty, so each run ends with the "No files added." message, one per click, yet
    // an office is still created and given its limits.
    QCOMPARE(window.messages.ShownTexts(), QStringList(2, QStringLiteral("No files added.")));
  }
};

}  // namespace tessaly

TESSALY_QTEST_MAIN(tessaly::MainWindowEditingTest)
#include "tst_mainwindow_editing.moc"
