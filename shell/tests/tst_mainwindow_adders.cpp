// Filling the job list through the real window offscreen: the file dialog button, the folder
// button and drops on the list, over real folder trees and a private settings file.
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <memory>

#include "conversion/office-work/UnoOfficeFactory.h"
#include "core/SettingsKeys.h"
#include "shell/MainWindow.h"
#include "tests/support/ScriptedFileDialog.h"
#include "tests/support/ScriptedFolderPicker.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestEnvironment.h"

namespace tessaly {

namespace {

// Thrown by the window's endProgram service, so a path that would end the program unwinds out of
// the test as an exception instead of quitting the test process.
struct ProgramEnded {};

using Drop = QList<QUrl>;

}  // namespace

// Each slot builds a fresh Window, so no test inherits files, settings or list entries from
// another; a slot with a `_data` companion runs once per data row.
class MainWindowAddersTest : public QObject {
  Q_OBJECT

 private:
  // Members are built in declaration order and destroyed in reverse. `dir` exists before `root`
  // and `settings` take paths from it, and `form`, declared last, is destroyed before the services
  // it was given.
  struct Window {
    QTemporaryDir dir;
    // The trailing slash lets relative paths be appended directly and lets Listed cut exactly this
    // prefix.
    QString root = dir.path() + u'/';
    // Settings go to a file inside the temporary folder, so extension and last-folder values saved
    // by one test never reach another test or the user's own settings.
    SettingsStore settings{dir.filePath(QStringLiteral("settings.ini"))};
    ScriptedMessages messages;
    ScriptedFolderPicker picker;
    ScriptedFileDialog fileDialog;
    UnoOfficeFactory offices{OfficeLaunch::FromEnvironment(), {}};
    std::unique_ptr<MainWindow> form;

    // Scripted messages, picker and file dialog stand in for the user. The random source is fixed
    // at 0.5, opened URLs go nowhere, the office probe always succeeds and ending the program
    // throws ProgramEnded.
    Window() {
      form = std::make_unique<MainWindow>(
          MainWindowServices{.messages = messages,
                             .folderPicker = picker,
                             .settings = settings,
                             .offices = offices,
                             .startup = {.programFolder = dir.filePath(QStringLiteral("program")),
                                         .random = [] { return 0.5; },
                                         .openUrl = [](const QUrl&) {}},
                             .officeProbe = [](OfficeControl&) { return true; },
                             .endProgram = [] { throw ProgramEnded(); },
                             .officeLimits = [] { return ConversionLimits(); },
                             .fileDialog = &fileDialog});
      // Start-up runs here, before any test queues answers or clicks.
      form->Load();
    }
    template <typename T>
    T* Find(const QString& name) const {
      // findChild searches all descendants by object name. The named control must exist, since
      // Click and ListViewport use the result without a check.
      return form->findChild<T*>(name);
    }
    QWidget* ListViewport() const {
      // Drag and drop events go to the viewport, the widget of a QTreeView that receives them, not
      // to the view itself.
      return Find<QTreeView>(QStringLiteral("ListView1"))->viewport();
    }
    void Click(const QString& button) const {
      QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton);
    }
    bool MakeFiles(const QStringList& relativePaths) const {
      // Creates each file empty, together with its parent folders. The first failure returns
      // false, so the caller's QVERIFY stops the test.
      for (const QString& path : relativePaths) {
        QFile file(root + path);
        if (!QDir().mkpath(QFileInfo(file).path()) || !file.open(QIODevice::WriteOnly))
          return false;
      }
      return true;
    }
    // The list's texts, relative to the temporary folder where they lie in it.
    QStringList Listed() const {
      QStringList texts;
      // The job list counts from 1, so the loop runs from 1 to Count.
      for (int i = 1; i <= form->JobList().Count(); ++i) {
        const QString text = form->JobList().TextAt(i);
        // With root "/tmp/x/", "/tmp/x/A/a.ods" becomes "A/a.ods", while "/nowhere/gone.ods" stays
        // whole.
        texts.append(text.startsWith(root) ? text.mid(root.size()) : text);
      }
      return texts;
    }
    // Drags `data` over the list and drops it there, as the window system does, with the
    // actions the source allows and the keys held. Answers the action the enter, the move
    // and the drop were accepted with (IgnoreAction: refused).
    QList<Qt::DropAction> DragAndDrop(const QMimeData& data,
                                      Qt::DropActions possible = Qt::CopyAction,
                                      Qt::KeyboardModifiers keys = Qt::NoModifier) const {
      // One point inside the viewport serves all three events, so enter, move and drop all land on
      // the same spot.
      const QPoint at(20, 20);
      QList<Qt::DropAction> taken;
      QDragEnterEvent enter(at, possible, &data, Qt::LeftButton, keys);
      QDragMoveEvent move(at, possible, &data, Qt::LeftButton, keys);
      QDropEvent drop(at, possible, &data, Qt::LeftButton, keys);
      // Enter, move and drop go in the order the window system sends them. Each event starts
      // refused with IgnoreAction, so an action counts only when the list's handler both accepted
      // the event and set the action.
      for (QDropEvent* event :
           {static_cast<QDropEvent*>(&enter), static_cast<QDropEvent*>(&move), &drop}) {
        event->setAccepted(false);
        event->setDropAction(Qt::IgnoreAction);
        QCoreApplication::sendEvent(ListViewport(), event);
        taken.append(event->isAccepted() ? event->dropAction() : Qt::IgnoreAction);
      }
      return taken;
    }
    QList<QUrl> Files(const QStringList& relativePaths) const {
      QList<QUrl> urls;
      for (const QString& path : relativePaths) {
        // Paths starting with '/' stay as given and others are taken under root. So "F" becomes
        // root + "F", and "G/" keeps its trailing slash.
        urls.append(QUrl::fromLocalFile(path.startsWith(u'/') ? path : root + path));
      }
      return urls;
    }
  };

 private slots:
  // Each row queues one dialog answer per click on PushButton1 and names what the list then shows.
  // The chosen files need not exist and are listed whatever their extension, as the notes.txt row
  // shows.
  void addOdsFilesAppendsTheChosenFiles_data() {
    QTest::addColumn<QList<QStringList>>("answers");  // one per click; empty: cancel
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("cancel") << QList<QStringList>{{}} << QStringList();
    // A single chosen file is listed exactly as answered, doubled slash included. Several files
    // come back with doubled slashes collapsed, as the next rows show.
    QTest::newRow("one file, unchanged")
        << QList<QStringList>{{"/data//one.ods"}} << QStringList{"/data//one.ods"};
    QTest::newRow("several, in the dialog's order")
        << QList<QStringList>{{"/data/b.ods", "/data/notes.txt", "/data/a.ods"}}
        << QStringList{"/data/b.ods", "/data/notes.txt", "/data/a.ods"};
    QTest::newRow("several, tidied") << QList<QStringList>{{"/data//b.ods", "/data//a.ods"}}
                                     << QStringList{"/data/b.ods", "/data/a.ods"};
    QTest::newRow("several in the root")
        << QList<QStringList>{{"/b.ods", "/a.ods"}} << QStringList{"/b.ods", "/a.ods"};
    // Two clicks, the second answering the same file twice: all three entries are kept, so adding
    // never removes duplicates.
    QTest::newRow("duplicates") << QList<QStringList>{{"/d/a.ods"}, {"/d/a.ods", "/d/a.ods"}}
                                << QStringList{"/d/a.ods", "/d/a.ods", "/d/a.ods"};
  }

  void addOdsFilesAppendsTheChosenFiles() {
    QFETCH(QList<QStringList>, answers);
    QFETCH(QStringList, listed);
    Window window;
    for (const QStringList& answer : answers) {
      // The answer is queued before its click, since the dialog is opened, and answered, inside
      // the click.
      window.fileDialog.AnswerNext(answer);
      window.Click(QStringLiteral("PushButton1"));
    }
    QCOMPARE(window.Listed(), listed);
    // The dialog opens once per click, cancelled ones included.
    QCOMPARE(window.fileDialog.Calls().size(), answers.size());
    QCOMPARE(window.fileDialog.Calls()[0].title,
             QStringLiteral("Add File(s) - Use Ctrl & Shift to select multiple files"));
    // The filter pairs each description with its patterns, separated by '|'. Only the first call's
    // title and filter are checked.
    QCOMPARE(window.fileDialog.Calls()[0].filter,
             QStringLiteral("Calc Spreadsheets (*.ods;*.ots;*.sxc;*.stc)|*.ods;*.ots;*.sxc;*.stc|"
                            "All Files (*.*)|*.*"));
    QCOMPARE(window.messages.ShownTexts(), QStringList());
  }

  void addAllFilesInFolderWalksTheTreeUnderTheHourglass() {
    Window window;
    // "~a.ods" and ".a.ods" are names the walk skips, and "a.txt" lacks the chosen extension. The
    // expected order lists A's own file, then those of B and C, then D's, one level deeper.
    QVERIFY(window.MakeFiles(
        {"A/a.ods", "A/~a.ods", "A/.a.ods", "A/a.txt", "A/B/b.ods", "A/C/c.ods", "A/B/D/d.ods"}));
    // The prompt is answered with the extension and the picker with folder A, the two questions
    // the button asks.
    window.messages.AnswerNextPrompt(QStringLiteral("ods"));
    window.picker.AnswerNext(window.root + "A");
    // Runs at the walk's first yield: the window is busy and still handles its events.
    Qt::CursorShape duringWalk = Qt::BlankCursor;
    // A zero-delay timer fires only when events are processed, so it runs during the walk only if
    // the walk yields to the event loop. BlankCursor makes a timer that never fired fail the
    // comparison.
    QTimer::singleShot(0, window.form.get(), [&] { duringWalk = window.form->cursor().shape(); });
    window.Click(QStringLiteral("PushButton4"));

    QCOMPARE(window.Listed(), (QStringList{"A/a.ods", "A/B/b.ods", "A/C/c.ods", "A/B/D/d.ods"}));
    QCOMPARE(duringWalk, Qt::WaitCursor);
    QCOMPARE(window.form->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(window.messages.Prompts().size(), 1);
    // The prompt offers "*" as its initial answer and carries the window's title.
    QCOMPARE(window.messages.Prompts()[0].initial, QStringLiteral("*"));
    QCOMPARE(window.messages.Prompts()[0].title, window.form->ApplicationTitle());
    // Both answers are saved in the settings file.
    QCOMPARE(window.settings.GetSetting(settings::kExtension, {}), QStringLiteral("ods"));
    QCOMPARE(window.settings.GetSetting(settings::kLastFolder, {}), window.root + "A");
    QCOMPARE(window.messages.ShownTexts(), QStringList());
  }

  // Paths handed to the program ("Open with", the command line) are added as a drop.
  void droppedFilesAndFoldersAreAppendedInDropOrder_data() {
    QTest::addColumn<bool>("handedToTheProgram");
    QTest::newRow("dropped") << false;
    QTest::newRow("handed to the program") << true;
  }

  void droppedFilesAndFoldersAreAppendedInDropOrder() {
    QFETCH(bool, handedToTheProgram);
    Window window;
    // Inside folders, "~lock.ods" and ".hidden.ods" are skipped. But "sub/b.doc" is listed with
    // any extension, and the dot-named folder ".cache" is walked.
    QVERIFY(window.MakeFiles({"loose.txt", "F/a.ods", "F/~lock.ods", "F/.hidden.ods", "F/sub/b.doc",
                              "G/g.ods", "other.ods", "H/.cache/x"}));
    // E is an empty folder and adds nothing.
    QVERIFY(QDir(window.root).mkpath("E"));
    QMimeData data;
    data.setUrls(window.Files(
        {"loose.txt", "F", "other.ods", "E", "G/", "H", "loose.txt", "/nowhere/gone.ods"}));
    if (handedToTheProgram) {
      // DroppedPaths turns the mime data's URLs into paths, and AddPaths then adds them as a drop
      // would.
      window.form->AddPaths(DropAdder::DroppedPaths(data));
    } else {
      // Enter, move and drop are each taken as a copy.
      QCOMPARE(window.DragAndDrop(data), QList<Qt::DropAction>(3, Qt::CopyAction));
    }
    // Files as dropped, whatever they are; folders with their trees, each once.
    QCOMPARE(window.Listed(),
             (QStringList{"loose.txt", "F/a.ods", "F/sub/b.doc", "other.ods", "G/g.ods",
                          "H/.cache/x", "loose.txt", "/nowhere/gone.ods"}));
    QCOMPARE(window.messages.ShownTexts(), QStringList());
  }

  // The list records paths only: a file manager told "moved" may delete the originals.
  void dropsAreTakenAsCopiesNeverAsMoves_data() {
    // Each row gives the actions the source allows, the keys held, the action the source proposes
    // with them and the action the list takes. The list takes a copy whenever copying is allowed,
    // a link when only move and link are, and nothing when only a move is.
    QTest::addColumn<Qt::DropActions>("possible");
    QTest::addColumn<Qt::KeyboardModifiers>("keys");
    QTest::addColumn<Qt::DropAction>("proposed");  // as the source proposes it
    QTest::addColumn<Qt::DropAction>("taken");
    const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QTest::newRow("a move proposed (Shift)")
        << all << Qt::KeyboardModifiers(Qt::ShiftModifier) << Qt::MoveAction << Qt::CopyAction;
    QTest::newRow("a link proposed (Ctrl+Shift)")
        << all << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier) << Qt::LinkAction
        << Qt::CopyAction;
    QTest::newRow("move or link offered")
        << (Qt::MoveAction | Qt::LinkAction) << Qt::KeyboardModifiers(Qt::ShiftModifier)
        << Qt::MoveAction << Qt::LinkAction;
    QTest::newRow("only a move offered")
        << Qt::DropActions(Qt::MoveAction) << Qt::KeyboardModifiers() << Qt::MoveAction
        << Qt::IgnoreAction;
  }

  void dropsAreTakenAsCopiesNeverAsMoves() {
    QFETCH(Qt::DropActions, possible);
    QFETCH(Qt::KeyboardModifiers, keys);
    QFETCH(Qt::DropAction, proposed);
    QFETCH(Qt::DropAction, taken);
    Window window;
    QVERIFY(window.MakeFiles({"a.ods"}));
    QMimeData data;
    data.setUrls(window.Files({"a.ods"}));
    // Checks the row's premise: the event as built really proposes the move or link that the list
    // then overrides.
    QCOMPARE(QDropEvent(QPointF(20, 20), possible, &data, Qt::LeftButton, keys).proposedAction(),
             proposed);
    QCOMPARE(window.DragAndDrop(data, possible, keys), QList<Qt::DropAction>(3, taken));
    // A refused drop adds nothing.
    QCOMPARE(window.Listed(), taken == Qt::IgnoreAction ? QStringList() : QStringList{"a.ods"});
    // The dropped file is still in place after the drop.
    QVERIFY(QFile::exists(window.root + "a.ods"));
  }

  // Text, web links, and a local file mixed with a web link are all refused, the mixed case as a
  // whole.
  void dataWithoutAFileListCannotBeDropped_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::newRow("text") << "/tmp" << QList<QUrl>();
    QTest::newRow("a web link") << "" << QList<QUrl>{QUrl("https://example.org/a.ods")};
    QTest::newRow("a file beside a web link")
        << "" << QList<QUrl>{QUrl::fromLocalFile("/tmp"), QUrl("https://example.org/a.ods")};
    QTest::newRow("nothing") << "" << QList<QUrl>();
  }

  void dataWithoutAFileListCannotBeDropped() {
    QFETCH(QString, text);
    QFETCH(QList<QUrl>, urls);
    Window window;
    QMimeData data;
    // Formats are set only when non-empty, so the "nothing" row carries neither text nor URLs.
    if (!text.isEmpty()) data.setText(text);
    if (!urls.isEmpty()) data.setUrls(urls);
    // Enter, move and drop are each refused, and the list stays empty.
    QCOMPARE(window.DragAndDrop(data), QList<Qt::DropAction>(3, Qt::IgnoreAction));
    QCOMPARE(window.form->JobList().Count(), 0);
  }
};

}  // namespace tessaly

TESSALY_QTEST_MAIN(tessaly::MainWindowAddersTest)
#include "tst_mainwindow_adders.moc"
