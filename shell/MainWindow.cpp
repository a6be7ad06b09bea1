/*
 * Builds the converter's main window: it lays out fixed-size controls at positions given in twips,
 * hands clicks, drops and list gestures to helper objects, and offers those helpers accessors to
 * read and change the controls. The helpers are built in the constructor's initialiser list from
 * the injected services. CompleteStartupServices and CompleteFileDialog fill in services the
 * caller left empty before those services are passed on. Commands begun from buttons or drops go
 * through RunCommand, whose counter tells Unload whether such a command is still under way. Hover
 * pointers pass through HoverPointer, which leaves an hourglass in place.
 */
#include "shell/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <algorithm>

#include "conversion/office-work/OfficeCheck.h"
#include "core/NumberedProcedure.h"
#include "shell/CaptionProgressBar.h"
#include "shell/JobListView.h"
#include "shell/PlainFrameStyle.h"
#include "shell/PointerImage.h"
#include "shell/QtFileDialog.h"

namespace tessaly {

namespace {

// Twips are divided by this to give pixels, in integer division, so 120 twips give 8 pixels and
// 100 twips give 6, the remainder dropped.
constexpr int kTwipsPerPixel = 15;

// Each value is converted on its own, so Twips(120, 120, 7800, 2535) gives a rectangle at (8, 8)
// of 520 by 169 pixels.
QRect Twips(int left, int top, int width, int height) {
  return {left / kTwipsPerPixel, top / kTwipsPerPixel, width / kTwipsPerPixel,
          height / kTwipsPerPixel};
}

QFont ArialBold(qreal points) {
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(points);
  font.setBold(true);
  return font;
}

// Buttons, option buttons among them, fill their background from the button colour.
void PaintBackground(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(widget->backgroundRole(), colour);
  widget->setPalette(palette);
  // Without auto fill the palette colour would not be painted behind the widget, and the colour
  // set above would not show.
  widget->setAutoFillBackground(true);
}

// Choosing an option clears the other; a stored choice may also clear an option while
// the other stays clear, which an exclusive group would refuse.
void SetOptionValue(QRadioButton* option, bool selected) {
  if (selected) {
    option->setChecked(true);
    return;
  }
  // Turning exclusivity off for the moment lets even the checked button of the pair be cleared,
  // leaving both clear; turning it back on keeps later clicks exclusive.
  option->setAutoExclusive(false);
  option->setChecked(false);
  option->setAutoExclusive(true);
}

// The image shown over the list while an entry is held, read from beside the program.
const QString kDragImageFile = QStringLiteral("/drag.ico");

// The program's icon as the desktop shows it: rendered at build time from data/icons/tessaly.svg.
QIcon ApplicationIconImage() {
  QIcon icon;
  // Three sizes are added, so the platform can take the closest one wherever the icon is drawn.
  for (const int size : {48, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/tessaly-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace

// CustomizeWindowHint drops the default decorations, so only the hints listed stay: title, system
// menu, minimise and close, with no maximise button to match the fixed size.
MainWindow::MainWindow(MainWindowServices services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_services(std::move(services)),
      m_startup(*this, m_services.settings, m_services.messages, CompleteStartupServices()),
      m_outputOptions(*this, m_services.settings, m_services.folderPicker, m_services.messages),
      m_run(
          *this, m_services.messages, m_services.offices, [this] { return ApplicationTitle(); },
          // One box at a time: a run's box waits while another modal window is open.
          [] { return QApplication::activeModalWidget() == nullptr; }),
      m_fileDialogAdder(m_jobList, CompleteFileDialog(), m_services.messages),
      m_folderAdder(*this, m_services.settings, m_services.folderPicker, m_services.messages,
                    [this] { return ApplicationTitle(); }),
      m_dropAdder(m_jobList, m_services.messages),
      m_listEditing(*this, m_services.messages),
      m_gesture(*this),
      m_sampleFiles(m_services.settings, m_services.messages, m_services.samplesHome,
                    m_services.startup.openUrl) {
  // The controls must exist before ConnectHandlers, which connects to the pointers CreateControls
  // sets.
  CreateControls();
  ConnectHandlers();
}

MainWindow::~MainWindow() = default;

// Each start-up service the caller left empty is filled in place in m_services.startup, and the
// completed set is returned by value to the start-up helper; services already given are kept as
// they are.
StartupServices MainWindow::CompleteStartupServices() {
  StartupServices& services = m_services.startup;
  // An empty samples home falls back to the program folder.
  if (m_services.samplesHome.isEmpty()) m_services.samplesHome = services.programFolder;
  // Built after start-up's own members, but only called from Load.
  if (!services.sampleRecordingNeeded)
    services.sampleRecordingNeeded = [this] { return m_sampleFiles.RecordingNeeded(); };
  if (!services.recordSampleFiles)
    services.recordSampleFiles = [this] { m_sampleFiles.RecordSampleFiles(); };
  if (!services.checkOfficeInstalled) {
    services.checkOfficeInstalled = [this, openUrl = services.openUrl] {
      // The office that the check starts must belong to the run's thread.
      const auto probe = [this] {
        // The lambda writes the answer through a reference; if it never runs, the probe answers
        // false.
        bool reachable = false;
        m_run.OnOfficeThread(
            [&](Office& office) { reachable = m_services.officeProbe(office.Control()); });
        return reachable;
      };
      // The callback given to the check cancels the run and its office first, then ends the
      // program.
      CheckOfficeInstalled(probe, m_services.messages, ApplicationTitle(), openUrl, [this] {
        m_run.CancelAndShutDown();
        m_services.endProgram();
      });
    };
  }
  return services;
}

// A Qt dialog is made only when the services give none; m_ownFileDialog owns it, while m_services
// holds the plain pointer the adder uses.
FileDialog& MainWindow::CompleteFileDialog() {
  if (!m_services.fileDialog) {
    m_ownFileDialog = std::make_unique<QtFileDialog>(this);
    m_services.fileDialog = m_ownFileDialog.get();
  }
  return *m_services.fileDialog;
}

void MainWindow::CreateControls() {
  // The title set here stays until SetCaption replaces it.
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Form1"));
  setFont(ArialBold(9));
  // 8040 by 6675 twips make a fixed window of 536 by 445 pixels.
  setFixedSize(8040 / kTwipsPerPixel, 6675 / kTwipsPerPixel);
  PaintBackground(this, Qt::white);

  m_list = new JobListView(this);
  m_list->setObjectName(QStringLiteral("ListView1"));
  m_list->setGeometry(Twips(120, 120, 7800, 2535));
  m_list->setFont(ArialBold(9));
  // The list shows m_jobList; the list's ItemAt, SelectedItem and SelectItem count its rows from
  // 1.
  m_list->setModel(&m_jobList);
  m_list->setRootIsDecorated(false);
  // The list's BandAt takes every row's height from the first row, which uniform heights make true
  // for every row.
  m_list->setUniformRowHeights(true);
  m_list->setItemsExpandable(false);
  // The column keeps the width it is given; the user widens it to read long paths.
  m_list->header()->setStretchLastSection(false);
  m_list->setToolTip(QStringLiteral(
      "Drag and drop files here. Double-click item to remove it. Move | line to right and out of "
      "window to reveal full names."));

  m_progressBar = new CaptionProgressBar(this);
  m_progressBar->setObjectName(QStringLiteral("ProgressBar1"));
  m_progressBar->setGeometry(Twips(120, 6160, 7800, 405));
  // SetProgressValue refuses any value outside this range of 0 to 100.
  m_progressBar->setRange(0, 100);
  m_progressBar->setValue(0);
  m_progressBar->SetCaption(QStringLiteral("Progress Bar"));

  const auto button = [this](const char* name, const QString& caption, QWidget* parent,
                             const QRect& geometry) {
    auto* pushButton = new QPushButton(caption, parent);
    pushButton->setObjectName(QString::fromLatin1(name));
    pushButton->setGeometry(geometry);
    pushButton->setFont(ArialBold(11.25));
    // Every push button shares this font size and has auto-default turned off.
    pushButton->setAutoDefault(false);
    return pushButton;
  };
  m_addFilesButton =
      button("PushButton1", QStringLiteral("Add ODS File(s)"), this, Twips(120, 2745, 3840, 405));
  m_addFolderButton = button("PushButton4", QStringLiteral("Add All File(s) In Folder"), this,
                             Twips(4080, 2745, 3840, 405));
  m_startButton = button("PushButton2", QStringLiteral("Start Converting To HTML"), this,
                         Twips(120, 5640, 7800, 405));
  m_clearListButton =
      button("PushButton8", QStringLiteral("Clear List"), this, Twips(120, 3255, 3840, 405));
  m_samplesButton = button("PushButton9", QStringLiteral("Load Sample/Example Files"), this,
                           Twips(4080, 3255, 3840, 405));

  // The frames are white inside, as the window is, whatever their style would shade there.
  auto* frameStyle = new PlainFrameStyle;
  // Parented to the window, so it is deleted with it; setStyle does not take ownership, and both
  // frames share this one style.
  frameStyle->setParent(this);

  m_outputFrame = new QGroupBox(QStringLiteral("Save Option"), this);
  m_outputFrame->setObjectName(QStringLiteral("Frame3"));
  m_outputFrame->setGeometry(Twips(120, 3710, 7800, 1815));
  m_outputFrame->setStyle(frameStyle);
  PaintBackground(m_outputFrame, Qt::white);

  m_folderFrame = new QGroupBox(m_outputFrame);
  m_folderFrame->setObjectName(QStringLiteral("Frame4"));
  // Geometry is relative to the output frame, so 480 twips puts this frame 32 pixels from the
  // output frame's left edge.
  m_folderFrame->setGeometry(Twips(480, 510, 6840, 810));
  m_folderFrame->setStyle(frameStyle);
  PaintBackground(m_folderFrame, Qt::white);

  // The edit and the browse button sit inside the folder frame, so SetOutputFolderEnabled turns
  // both on or off together.
  m_outputFolderEdit = new QLineEdit(m_folderFrame);
  m_outputFolderEdit->setObjectName(QStringLiteral("Text1"));
  m_outputFolderEdit->setGeometry(Twips(240, 300, 5670, 345));

  m_browseButton =
      button("PushButton3", QStringLiteral("..."), m_folderFrame, Twips(6000, 300, 600, 345));

  // Both option buttons share the output frame as parent, so auto-exclusivity makes them one
  // group, with this one checked at the start.
  m_chosenFolderOption =
      new QRadioButton(QStringLiteral("Save results to this folder:"), m_outputFrame);
  m_chosenFolderOption->setObjectName(QStringLiteral("Option1"));
  m_chosenFolderOption->setGeometry(Twips(240, 300, 3615, 255));
  m_chosenFolderOption->setChecked(true);
  PaintBackground(m_chosenFolderOption, Qt::white);

  m_sourceFolderOption =
      new QRadioButton(QStringLiteral("Save results in folder of original file"), m_outputFrame);
  m_sourceFolderOption->setObjectName(QStringLiteral("Option2"));
  m_sourceFolderOption->setGeometry(Twips(240, 1410, 3615, 255));
  PaintBackground(m_sourceFolderOption, Qt::white);

  const QList<QWidget*> tabOrder = {m_list,
                                    m_progressBar,
                                    m_addFilesButton,
                                    m_addFolderButton,
                                    m_startButton,
                                    m_clearListButton,
                                    m_samplesButton,
                                    m_outputFrame,
                                    m_folderFrame,
                                    m_outputFolderEdit,
                                    m_browseButton,
                                    m_chosenFolderOption,
                                    m_sourceFolderOption};
  // Chains each control to the next one: the 13 controls take 12 calls, from the list to the
  // second option button.
  for (qsizetype i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

  if (const QScreen* shown = screen()) {
    // rect() starts at (0, 0), so for 536 by 445 its centre is (267, 222), and the window's centre
    // lands on the centre of the screen's free area.
    move(shown->availableGeometry().center() - rect().center());
  }
}

void MainWindow::ConnectHandlers() {
  // toggled fires on both checking and clearing, and also on changes made in code, so
  // SetChosenFolderOption(true) reaches the helper as a click would; clearing is ignored.
  connect(m_chosenFolderOption, &QRadioButton::toggled, this, [this](bool selected) {
    if (selected) m_outputOptions.ChosenFolderOptionClicked();
  });
  connect(m_sourceFolderOption, &QRadioButton::toggled, this, [this](bool selected) {
    if (selected) m_outputOptions.SourceFolderOptionClicked();
  });
  // textChanged also fires on SetOutputFolderText, not only on typing.
  connect(m_outputFolderEdit, &QLineEdit::textChanged, this,
          [this] { m_outputOptions.OutputFolderTextChanged(); });
  connect(m_browseButton, &QPushButton::clicked, this, [this] { BrowseClicked(); });
  connect(m_startButton, &QPushButton::clicked, this, [this] { Start(); });
  connect(m_addFilesButton, &QPushButton::clicked, this, [this] { AddFilesClicked(); });
  connect(m_addFolderButton, &QPushButton::clicked, this, [this] { AddFolderClicked(); });
  connect(m_clearListButton, &QPushButton::clicked, this, [this] { ClearListClicked(); });
  connect(m_samplesButton, &QPushButton::clicked, this, [this] { LoadSamplesClicked(); });
  // Drops go through ListDrop so that they count as commands, and moves go through ListMouseMove
  // to add the pointer and the entry and band; the other gestures go straight to their helpers.
  m_list->SetHandlers({
      .canDrop = [this](const QMimeData& data) { return m_dropAdder.ListCanDrop(data); },
      .drop = [this](const QMimeData& data) { ListDrop(data); },
      .keyDown = [this](Qt::Key key) { m_listEditing.ListKeyDown(key); },
      .doubleClick = [this] { m_listEditing.ListDoubleClick(); },
      .mouseDown = [this] { m_gesture.ListMouseDown(); },
      .itemClick = [this] { m_gesture.ListItemClick(); },
      .mouseMove = [this](QPoint position) { ListMouseMove(position); },
      .mouseUp = [this] { m_gesture.ListMouseUp(); },
  });
  // The hover pointers: moves without a button held must reach these controls.
  setMouseTracking(true);
  // The list and the edit are not watched: the list's moves arrive through its mouseMove handler.
  for (QWidget* watched : std::initializer_list<QWidget*>{
           m_addFilesButton, m_startButton, m_browseButton, m_addFolderButton, m_clearListButton,
           m_samplesButton, m_outputFrame, m_folderFrame, m_chosenFolderOption,
           m_sourceFolderOption}) {
    watched->setMouseTracking(true);
    watched->installEventFilter(this);
  }
}

void MainWindow::Load() { m_startup.Load(); }

// Counts commands under way, nested ones included; Unload reads the count.
void MainWindow::RunCommand(const std::function<void()>& command) {
  ++m_commandsRunning;
  command();
  --m_commandsRunning;
}

void MainWindow::AddFilesClicked() {
  RunCommand([this] { m_fileDialogAdder.AddFilesClicked(); });
}

void MainWindow::AddFolderClicked() {
  RunCommand([this] { m_folderAdder.AddFolderClicked(); });
}

// A dropped folder is walked like the folder command's, so a close ends the program as there.
void MainWindow::ListDrop(const QMimeData& data) {
  RunCommand([this, &data] { m_dropAdder.ListDrop(data); });
}

// The run goes on on its own thread; a click while it does ends at once, as the run's
// first step would.
void MainWindow::Start() {
  if (m_run.Running()) return;
  // Read at every run, so a change to the settings counts from the next run on.
  m_run.Start(m_services.officeLimits());
}

void MainWindow::ClearListClicked() {
  RunCommand([this] { m_listEditing.ClearListClicked(); });
}

void MainWindow::LoadSamplesClicked() {
  RunCommand([this] { m_sampleFiles.LoadSamplesClicked(m_jobList, ApplicationTitle()); });
}

// A move over the list resets the pointer first, then gives the gesture the 1-based entry (0 off
// any entry) and the band under the pointer.
void MainWindow::ListMouseMove(QPoint position) {
  HoverPointer(MousePointer::Default);
  m_gesture.ListMouseMove(m_list->ItemAt(position), m_list->BandAt(position));
}

// While the hourglass shows, hovering changes nothing; only a direct SetMousePointer call replaces
// it.
void MainWindow::HoverPointer(MousePointer pointer) {
  if (m_mousePointer != MousePointer::Hourglass) SetMousePointer(pointer);
}

// Over the window's own background only: push buttons pass their moves on to the window,
// which must not undo the hand they have just set.
void MainWindow::mouseMoveEvent(QMouseEvent* event) {
  if (!childAt(event->position().toPoint())) HoverPointer(MousePointer::Default);
  QWidget::mouseMoveEvent(event);
}

// Sees moves on the controls registered in ConnectHandlers: push buttons get the custom pointer,
// frames and option buttons the default one. The event always goes on to its control, since the
// base filter returns false.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove) {
    // Only widgets have this filter installed, so the cast holds.
    auto* widget = static_cast<QWidget*>(watched);
    const QPoint position = static_cast<QMouseEvent*>(event)->position().toPoint();
    if (qobject_cast<QPushButton*>(widget)) {
      HoverPointer(MousePointer::Custom);
    } else if (!widget->childAt(position)) {
      // A frame or an option button itself, not a control inside a frame.
      HoverPointer(MousePointer::Default);
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::BrowseClicked() {
  RunCommand([this] { m_outputOptions.BrowseClicked(); });
}

// The close is always accepted once Unload has run.
void MainWindow::closeEvent(QCloseEvent* event) {
  Unload();
  event->accept();
}

void MainWindow::Unload() {
  // A run stops after the office call it is in, and the office ends with its thread.
  m_run.CancelAndShutDown();
  // A command of the window's own thread runs inside its own event processing; returning
  // to it would let it go on, so the program ends here.
  if (m_commandsRunning > 0) m_services.endProgram();
  // When no command is under way, ending the event loop is enough to end the program.
  QCoreApplication::quit();
}

bool MainWindow::ChosenFolderSelected() { return m_chosenFolderOption->isChecked(); }

bool MainWindow::SourceFolderSelected() { return m_sourceFolderOption->isChecked(); }

QString MainWindow::OutputFolderText() { return m_outputFolderEdit->text(); }

void MainWindow::SetOutputFolderText(const QString& text) { m_outputFolderEdit->setText(text); }

void MainWindow::SetProgressValue(double percent) {
  // The negated test also refuses NaN, which fails both comparisons; 37.6 passes, is kept as it is
  // and shows as 38.
  if (!(percent >= m_progressBar->minimum() && percent <= m_progressBar->maximum())) {
    throw StepFailure(QStringLiteral("Invalid property value"));
  }
  m_lastProgressValue = percent;
  m_progressBar->setValue(qRound(percent));
}

void MainWindow::SetProgressCaption(const QString& caption) { m_progressBar->SetCaption(caption); }

void MainWindow::SetMousePointer(MousePointer pointer) {
  // Recorded before the cursor changes, so HoverPointer can tell that an hourglass is showing.
  m_mousePointer = pointer;
  switch (pointer) {
    case MousePointer::Default:
      // Default unsets the cursor, so the window shows whatever its parent or the platform gives.
      unsetCursor();
      break;
    case MousePointer::Arrow:
      setCursor(Qt::ArrowCursor);
      break;
    case MousePointer::Hourglass:
      setCursor(Qt::WaitCursor);
      break;
    case MousePointer::Custom:
      // Without a loaded custom image the arrow shows, while m_mousePointer still records Custom.
      setCursor(m_customPointer.value_or(QCursor(Qt::ArrowCursor)));
      break;
  }
}

void MainWindow::UseButtonFaceBackgrounds() {
  // Replaces the white set in CreateControls with the application palette's button colour on the
  // window, the frames and the option buttons; the push buttons, list and edit keep their own.
  const QColor buttonFace = QApplication::palette().color(QPalette::Button);
  for (QWidget* widget :
       {static_cast<QWidget*>(this), static_cast<QWidget*>(m_outputFrame),
        static_cast<QWidget*>(m_folderFrame), static_cast<QWidget*>(m_chosenFolderOption),
        static_cast<QWidget*>(m_sourceFolderOption)}) {
    PaintBackground(widget, buttonFace);
  }
}

// A style sheet set on the window also applies to every control inside it.
void MainWindow::ApplySkinStyleSheet(const QString& skin) { setStyleSheet(skin); }

void MainWindow::LoadCustomPointer(const QString& path) {
  // If Load throws, the assignment never happens, so the previous image stays and the failure goes
  // on to the caller.
  m_customPointer = PointerImage::Load(path);
}

void MainWindow::SetCaption(const QString& caption) { setWindowTitle(caption); }

void MainWindow::SetApplicationIcon() { setWindowIcon(ApplicationIconImage()); }

void MainWindow::AddPaths(const QStringList& paths) { m_dropAdder.AddPaths(paths); }

void MainWindow::AddListColumn(const QString& headerText) { m_jobList.SetHeaderText(headerText); }

void MainWindow::SetListColumnWidth(int twips) {
  // The width arrives in twips, so 3000 twips make a column 200 pixels wide.
  m_list->setColumnWidth(0, twips / kTwipsPerPixel);
}

void MainWindow::SetChosenFolderOption(bool selected) {
  // Through SetOptionValue a stored false can leave both options clear.
  SetOptionValue(m_chosenFolderOption, selected);
}

void MainWindow::SetSourceFolderOption(bool selected) {
  SetOptionValue(m_sourceFolderOption, selected);
}

// Disabling the frame also disables the edit and browse button inside it.
void MainWindow::SetOutputFolderEnabled(bool enabled) { m_folderFrame->setEnabled(enabled); }

// 1-based, with 0 when nothing is selected.
int MainWindow::SelectedItem() { return m_list->SelectedItem(); }

void MainWindow::SelectItem(int index) { m_list->SelectItem(index); }

void MainWindow::ScrollIntoView(int index) { m_list->ScrollIntoView(index); }

// Read anew at every press, as the file beside the program may change; without a readable
// image the list shows the ordinary pointer.
void MainWindow::ShowDragPointer() {
  try {
    // The file name begins with its own separator, so it is joined to the program folder as it
    // stands.
    m_list->setCursor(PointerImage::Load(m_services.startup.programFolder + kDragImageFile));
  } catch (const StepFailure&) {
    m_list->setCursor(Qt::ArrowCursor);
  }
}

// Only the list's cursor changes; m_mousePointer and the window's cursor are left as they are.
void MainWindow::ShowArrowPointer() { m_list->setCursor(Qt::ArrowCursor); }

}  // namespace tessaly
