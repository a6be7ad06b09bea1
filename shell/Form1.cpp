/*
 * Builds the converter's main window and hands each control's events to helper objects that share
 * the services given to the constructor. The constructor fills in default hooks, then creates
 * fixed-size widgets placed from twip coordinates, then connects their signals. Commands run
 * through RunCommand, which counts those under way so that closing the window during one ends the
 * process at once. The remaining methods are small getters and setters through which the helpers
 * read and change the widgets, the progress bar and the mouse pointer.
 */
#include "shell/Form1.h"

#include "conversion/OfficeCheck.h"
#include "platform/UnoOffice.h"
#include "shell/CaptionProgressBar.h"
#include "shell/JobListView.h"
#include "shell/PointerImage.h"
#include "shell/QtFileDialog.h"
#include "shell/core/NumberedProcedure.h"
#include "shell/core/SettingsKeys.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace tessaly {

namespace {

// With 1440 twips to an inch, 15 twips per pixel is 96 pixels per inch.
constexpr int kTwipsPerPixel = 15;

// Each value is divided separately and truncated, so Twips(120, 6160, 7800, 405) gives (8, 410,
// 520, 27).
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
  // The colour is set for the widget's own background role. autoFillBackground is what makes Qt
  // actually paint it.
  QPalette palette = widget->palette();
  palette.setColor(widget->backgroundRole(), colour);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

// Choosing an option clears the other; a stored choice may also clear an option while
// the other stays clear, which an exclusive group would refuse.
void SetOptionValue(QRadioButton* option, bool selected) {
  if (selected) {
    option->setChecked(true);
    return;
  }
  // Auto-exclusive buttons refuse to be unchecked directly. It is turned off for the uncheck only,
  // then restored.
  option->setAutoExclusive(false);
  option->setChecked(false);
  option->setAutoExclusive(true);
}

// The image shown over the list while an entry is held, read from beside the program.
const QString kDragImageFile = QStringLiteral("/drag.ico");

// A count kept in the settings: a whole number of 0 or more, anything else the default.
int WholeNumberSetting(const SettingsStore& settings, const QString& key,
                       const QString& defaultText) {
  // "  30 " gives 30. "-5", "3.0" and "" fail the digit check and give the default. An all-digit
  // text too large for int makes toInt clear ok, so it also gives the default. The default text is
  // itself read with toInt, which yields 0 if it is not a number.
  const QString text = settings.GetSetting(key, defaultText).trimmed();
  bool ok = !text.isEmpty() &&
            std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
  const int value = ok ? text.toInt(&ok) : 0;
  return ok ? value : defaultText.toInt();
}

// _exit skips atexit handlers, destructors and stdio flushing, so every open C stream is flushed
// first. The exit status is 0.
[[noreturn]] void EndProcessNow() {
  std::fflush(nullptr);
  ::_exit(0);
}

// A small sheet with a header row: what the program turns into web pages.
QIcon ApplicationIconImage() {
  // A 32×32 icon: an outlined rectangle with a filled header band, columns split at x = 11 and 20,
  // and rows at y = 17 and 23.
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(QColor(0x1f, 0x6e, 0x43));
  painter.setBrush(Qt::white);
  painter.drawRect(2, 4, 27, 24);
  painter.fillRect(3, 5, 26, 6, QColor(0x1f, 0x6e, 0x43));
  for (int x = 11; x < 29; x += 9) painter.drawLine(x, 11, x, 28);
  for (int y = 17; y < 28; y += 6) painter.drawLine(2, y, 29, y);
  return QIcon(pixmap);
}

}  // namespace

// CustomizeWindowHint with only these hints gives a title bar with minimize and close buttons but
// no maximize button.
Form1::Form1(Form1Services services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_services(std::move(services)),
      m_startup(*this, m_services.settings, m_services.messages, CompleteStartupServices()),
      m_outputOptions(*this, m_services.settings, m_services.folderPicker, m_services.messages),
      m_run(*this, m_services.office, m_services.messages, [this] { return ApplicationTitle(); }),
      m_fileDialogAdder(m_jobList, CompleteFileDialog(), m_services.messages),
      m_folderAdder(*this, m_services.settings, m_services.folderPicker, m_services.messages,
                    [this] { return ApplicationTitle(); }),
      m_dropAdder(m_jobList, m_services.messages),
      m_listEditing(*this, m_services.messages),
      m_gesture(*this),
      m_sampleFiles(m_services.settings, m_services.messages, m_services.startup.programFolder,
                    m_services.startup.openUrl) {
  CreateControls();
  ConnectHandlers();
}

Form1::~Form1() = default;

// Only hooks the caller left empty are filled. programFolder defaults to the executable's folder;
// openUrl defaults to QDesktopServices; the office probe reports whether CreateServiceManager
// succeeds without an OfficeError; and endProgram shuts the office down and ends the process. The
// start-up services are returned by value, as they stand once filled.
StartupServices Form1::CompleteStartupServices() {
  StartupServices& services = m_services.startup;
  if (services.programFolder.isEmpty()) services.programFolder = QCoreApplication::applicationDirPath();
  if (!services.openUrl) services.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  if (!m_services.officeProbe) {
    // The lambdas capture the office member by reference, so they are valid only while this Form1
    // exists.
    m_services.officeProbe = [&office = m_services.office] {
      try {
        office.CreateServiceManager();
        return true;
      } catch (const OfficeError&) {
        return false;
      }
    };
  }
  if (!m_services.endProgram) {
    m_services.endProgram = [&office = m_services.office] {
      office.Shutdown();
      EndProcessNow();
    };
  }
  // Built after start-up's own members, but only called from Form_Load.
  if (!services.recordSampleFiles)
    services.recordSampleFiles = [this] { m_sampleFiles.RecordSampleFiles(); };
  if (!services.checkOfficeInstalled) {
    // openUrl is copied into the hook here, after the default above has been filled in.
    services.checkOfficeInstalled = [this, openUrl = services.openUrl] {
      CheckOfficeInstalled(m_services.officeProbe, m_services.messages, ApplicationTitle(), openUrl,
                           m_services.endProgram);
    };
  }
  return services;
}

FileDialog& Form1::CompleteFileDialog() {
  if (!m_services.fileDialog) {
    // A dialog is created only when the caller supplied none; m_ownFileDialog keeps it alive for
    // as long as the pointer in m_services is in use.
    m_ownFileDialog = std::make_unique<QtFileDialog>(this);
    m_services.fileDialog = m_ownFileDialog.get();
  }
  return *m_services.fileDialog;
}

void Form1::CreateControls() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Form1"));
  setFont(ArialBold(9));
  // 8040 × 6675 twips is 536 × 445 pixels, and the window cannot be resized.
  setFixedSize(8040 / kTwipsPerPixel, 6675 / kTwipsPerPixel);
  PaintBackground(this, Qt::white);

  m_listView1 = new JobListView(this);
  m_listView1->setObjectName(QStringLiteral("ListView1"));
  m_listView1->setGeometry(Twips(120, 120, 7800, 2535));
  m_listView1->setFont(ArialBold(9));
  m_listView1->setModel(&m_jobList);
  m_listView1->setRootIsDecorated(false);
  m_listView1->setUniformRowHeights(true);
  m_listView1->setItemsExpandable(false);
  // The column keeps the width it is given; the user widens it to read long paths.
  m_listView1->header()->setStretchLastSection(false);
  m_listView1->setToolTip(QStringLiteral(
      "Drag and drop files here. Double-click item to remove it. Move | line to right and out of "
      "window to reveal full names."));

  m_progressBar1 = new CaptionProgressBar(this);
  m_progressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  m_progressBar1->setGeometry(Twips(120, 6160, 7800, 405));
  m_progressBar1->setRange(0, 100);
  m_progressBar1->setValue(0);
  m_progressBar1->SetCaption(QStringLiteral("Progress Bar"));

  // Every push button gets the same 11.25-point bold Arial and no auto-default.
  const auto button = [this](const char* name, const QString& caption, QWidget* parent,
                             const QRect& geometry) {
    auto* pushButton = new QPushButton(caption, parent);
    pushButton->setObjectName(QString::fromLatin1(name));
    pushButton->setGeometry(geometry);
    pushButton->setFont(ArialBold(11.25));
    pushButton->setAutoDefault(false);
    return pushButton;
  };
  m_pushButton1 = button("PushButton1", QStringLiteral("Add ODS File(s)"), this,
                         Twips(120, 2745, 3840, 405));
  m_pushButton4 = button("PushButton4", QStringLiteral("Add All File(s) In Folder"), this,
                         Twips(4080, 2745, 3840, 405));
  m_pushButton2 = button("PushButton2", QStringLiteral("Start Converting To HTML"), this,
                         Twips(120, 5640, 7800, 405));
  m_pushButton8 = button("PushButton8", QStringLiteral("Clear List"), this,
                         Twips(120, 3255, 3840, 405));
  m_pushButton9 = button("PushButton9", QStringLiteral("Load Sample/Example Files"), this,
                         Twips(4080, 3255, 3840, 405));

  m_frame3 = new QGroupBox(QStringLiteral("Save Option"), this);
  m_frame3->setObjectName(QStringLiteral("Frame3"));
  m_frame3->setGeometry(Twips(120, 3710, 7800, 1815));
  PaintBackground(m_frame3, Qt::white);

  // Frame4 sits inside Frame3, so its twip geometry, like that of the line edit and the "..."
  // button inside it, is relative to its parent.
  m_frame4 = new QGroupBox(m_frame3);
  m_frame4->setObjectName(QStringLiteral("Frame4"));
  m_frame4->setGeometry(Twips(480, 510, 6840, 810));
  PaintBackground(m_frame4, Qt::white);

  m_text1 = new QLineEdit(m_frame4);
  m_text1->setObjectName(QStringLiteral("Text1"));
  m_text1->setGeometry(Twips(240, 300, 5670, 345));

  m_pushButton3 = button("PushButton3", QStringLiteral("..."), m_frame4, Twips(6000, 300, 600, 345));

  m_option1 = new QRadioButton(QStringLiteral("Save results to this folder:"), m_frame3);
  m_option1->setObjectName(QStringLiteral("Option1"));
  m_option1->setGeometry(Twips(240, 300, 3615, 255));
  // Option1 starts selected. Both options share m_frame3 as parent, so Qt's auto-exclusivity
  // clears one when the other is chosen.
  m_option1->setChecked(true);
  PaintBackground(m_option1, Qt::white);

  m_option2 = new QRadioButton(QStringLiteral("Save results in folder of original file"), m_frame3);
  m_option2->setObjectName(QStringLiteral("Option2"));
  m_option2->setGeometry(Twips(240, 1410, 3615, 255));
  PaintBackground(m_option2, Qt::white);

  const QList<QWidget*> tabOrder = {m_listView1, m_progressBar1, m_pushButton1, m_pushButton4,
                                    m_pushButton2, m_pushButton8,  m_pushButton9, m_frame3,
                                    m_frame4,      m_text1,        m_pushButton3, m_option1,
                                    m_option2};
  // Chaining each pair in turn gives tab focus the order of the list above.
  for (qsizetype i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

  // The window is centred on the available area of its screen; screen() may be null, in which case
  // it is not moved.
  if (const QScreen* shown = screen()) {
    move(shown->availableGeometry().center() - rect().center());
  }
}

void Form1::ConnectHandlers() {
  // toggled fires on both check and uncheck; only the option that has just become selected
  // notifies m_outputOptions.
  connect(m_option1, &QRadioButton::toggled, this, [this](bool selected) {
    if (selected) m_outputOptions.Option1_Click();
  });
  connect(m_option2, &QRadioButton::toggled, this, [this](bool selected) {
    if (selected) m_outputOptions.Option2_Click();
  });
  connect(m_text1, &QLineEdit::textChanged, this, [this] { m_outputOptions.Text1_Change(); });
  connect(m_pushButton3, &QPushButton::clicked, this, [this] { PushButton3_Click(); });
  connect(m_pushButton2, &QPushButton::clicked, this, [this] { PushButton2_Click(); });
  connect(m_pushButton1, &QPushButton::clicked, this, [this] { PushButton1_Click(); });
  connect(m_pushButton4, &QPushButton::clicked, this, [this] { PushButton4_Click(); });
  connect(m_pushButton8, &QPushButton::clicked, this, [this] { PushButton8_Click(); });
  connect(m_pushButton9, &QPushButton::clicked, this, [this] { PushButton9_Click(); });
  // Most list events go straight to their helpers. A drop goes through ListView1_OLEDragDrop so
  // that it runs as a counted command, and a mouse move through ListView1_MouseMove so that the
  // hover pointer is reset first.
  m_listView1->SetHandlers({
      .canDrop = [this](const QMimeData& data) { return m_dropAdder.ListView1_OLEDragOver(data); },
      .drop = [this](const QMimeData& data) { ListView1_OLEDragDrop(data); },
      .keyDown = [this](Qt::Key key) { m_listEditing.ListView1_KeyDown(key); },
      .doubleClick = [this] { m_listEditing.ListView1_DblClick(); },
      .mouseDown = [this] { m_gesture.ListView1_MouseDown(); },
      .itemClick = [this] { m_gesture.ListView1_ItemClick(); },
      .mouseMove = [this](QPoint position) { ListView1_MouseMove(position); },
      .mouseUp = [this] { m_gesture.ListView1_MouseUp(); },
  });
  // The hover pointers: moves without a button held must reach these controls.
  setMouseTracking(true);
  // The event filter on these controls is what sets the pointer while hovering over them.
  for (QWidget* watched : std::initializer_list<QWidget*>{
           m_pushButton1, m_pushButton2, m_pushButton3, m_pushButton4, m_pushButton8, m_pushButton9,
           m_frame3, m_frame4, m_option1, m_option2}) {
    watched->setMouseTracking(true);
    watched->installEventFilter(this);
  }
}

void Form1::Form_Load() { m_startup.Form_Load(); }

void Form1::RunCommand(const std::function<void()>& command) {
  // A count rather than a flag, since one command's event processing can start another;
  // Form_Unload checks it.
  ++m_commandsRunning;
  command();
  --m_commandsRunning;
}

void Form1::PushButton1_Click() {
  RunCommand([this] { m_fileDialogAdder.PushButton1_Click(); });
}

void Form1::PushButton4_Click() {
  RunCommand([this] { m_folderAdder.PushButton4_Click(); });
}

// A dropped folder is walked like the folder command's, so a close ends the program as there.
void Form1::ListView1_OLEDragDrop(const QMimeData& data) {
  RunCommand([this, &data] { m_dropAdder.ListView1_OLEDragDrop(data); });
}

void Form1::PushButton2_Click() {
  RunCommand([this] {
    // Office settings are applied before the run, so the run uses the values read at this moment.
    ApplyOfficeSettings();
    m_run.PushButton2_Click();
  });
}

// Read at every run, so a change to the settings file counts from the next run on.
void Form1::ApplyOfficeSettings() {
  m_services.office.SetCallTimeout(WholeNumberSetting(m_services.settings, settings::kOfficeTimeout,
                                                      settings::kOfficeTimeoutDefault));
  m_services.office.SetRestartAfter(WholeNumberSetting(
      m_services.settings, settings::kOfficeRestartAfter, settings::kOfficeRestartAfterDefault));
}

void Form1::PushButton8_Click() {
  RunCommand([this] { m_listEditing.PushButton8_Click(); });
}

void Form1::PushButton9_Click() {
  RunCommand([this] { m_sampleFiles.PushButton9_Click(m_jobList, ApplicationTitle()); });
}

void Form1::ListView1_MouseMove(QPoint position) {
  // The pointer over the list goes back to default before the gesture helper gets the item and
  // band under the mouse.
  HoverPointer(MousePointer::Default);
  m_gesture.ListView1_MouseMove(m_listView1->ItemAt(position), m_listView1->BandAt(position));
}

void Form1::HoverPointer(MousePointer pointer) {
  // An hourglass is kept while work is under way: hover moves cannot replace it, and only
  // SetMousePointer can.
  if (m_mousePointer != MousePointer::Hourglass) SetMousePointer(pointer);
}

// Over the window's own background only: push buttons pass their moves on to the window,
// which must not undo the hand they have just set.
void Form1::mouseMoveEvent(QMouseEvent* event) {
  if (!childAt(event->position().toPoint())) HoverPointer(MousePointer::Default);
  QWidget::mouseMoveEvent(event);
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove) {
    // This filter is installed only on the widgets listed in ConnectHandlers, all of them
    // QWidgets.
    auto* widget = static_cast<QWidget*>(watched);
    const QPoint position = static_cast<QMouseEvent*>(event)->position().toPoint();
    // Push buttons show the custom pointer, which is an arrow when none was loaded.
    if (qobject_cast<QPushButton*>(widget)) {
      HoverPointer(MousePointer::Custom);
    } else if (!widget->childAt(position)) {
      // A frame or an option button itself, not a control inside a frame.
      HoverPointer(MousePointer::Default);
    }
  }
  return QWidget::eventFilter(watched, event);
}

void Form1::PushButton3_Click() {
  RunCommand([this] { m_outputOptions.PushButton3_Click(); });
}

void Form1::closeEvent(QCloseEvent* event) {
  Form_Unload();
  event->accept();
}

void Form1::Form_Unload() {
  // The office is shut down on both paths: ending the process at once, or returning to the event
  // loop.
  m_services.office.Shutdown();
  // A command that is under way runs inside its own event processing; returning to it
  // would let it go on, so the program ends here.
  if (m_commandsRunning > 0) EndProcessNow();
  // With no command under way, the event loop is asked to exit instead.
  QCoreApplication::quit();
}

bool Form1::Option1Selected() { return m_option1->isChecked(); }

bool Form1::Option2Selected() { return m_option2->isChecked(); }

QString Form1::Text1() { return m_text1->text(); }

void Form1::SetText1(const QString& text) { m_text1->setText(text); }

void Form1::SetProgressValue(double percent) {
  // The condition is negated so that NaN, which fails every comparison, is refused too. With the
  // 0–100 range, 100.4 throws, while 99.6 is stored as given and shown as 100.
  if (!(percent >= m_progressBar1->minimum() && percent <= m_progressBar1->maximum())) {
    throw StepFailure(QStringLiteral("Invalid property value"));
  }
  // The value is kept unrounded; only the bar receives the rounded number.
  m_lastProgressValue = percent;
  m_progressBar1->setValue(qRound(percent));
}

void Form1::SetProgressCaption(const QString& caption) { m_progressBar1->SetCaption(caption); }

void Form1::SetMousePointer(MousePointer pointer) {
  // Recorded before the cursor changes, so HoverPointer can tell when an hourglass is showing.
  m_mousePointer = pointer;
  switch (pointer) {
    case MousePointer::Default:
      unsetCursor();
      break;
    case MousePointer::Arrow:
      setCursor(Qt::ArrowCursor);
      break;
    case MousePointer::Hourglass:
      setCursor(Qt::WaitCursor);
      break;
    case MousePointer::Custom:
      setCursor(m_customPointer.value_or(QCursor(Qt::ArrowCursor)));
      break;
  }
}

void Form1::UseButtonFaceBackgrounds() {
  // The colour is taken from the application palette as it stands at this call.
  const QColor buttonFace = QApplication::palette().color(QPalette::Button);
  for (QWidget* widget : {static_cast<QWidget*>(this), static_cast<QWidget*>(m_frame3),
                          static_cast<QWidget*>(m_frame4), static_cast<QWidget*>(m_option1),
                          static_cast<QWidget*>(m_option2)}) {
    PaintBackground(widget, buttonFace);
  }
}

void Form1::ApplySkinStyleSheet(const QString& skin) { setStyleSheet(skin); }

// Unlike ShowDragPointer, this does not catch a load failure. If PointerImage::Load throws,
// m_customPointer keeps its previous value.
void Form1::LoadCustomPointer(const QString& path) { m_customPointer = PointerImage::Load(path); }

void Form1::SetCaption(const QString& caption) { setWindowTitle(caption); }

void Form1::SetApplicationIcon() { setWindowIcon(ApplicationIconImage()); }

void Form1::AddListColumn(const QString& headerText) { m_jobList.SetHeaderText(headerText); }

void Form1::SetListColumnWidth(int twips) {
  // Twips become pixels by truncating division; for example, 3000 twips gives 200 pixels.
  m_listView1->setColumnWidth(0, twips / kTwipsPerPixel);
}

void Form1::SetOption1(bool selected) { SetOptionValue(m_option1, selected); }

void Form1::SetOption2(bool selected) { SetOptionValue(m_option2, selected); }

void Form1::SetFrame4Enabled(bool enabled) { m_frame4->setEnabled(enabled); }

int Form1::SelectedItem() { return m_listView1->SelectedItem(); }

void Form1::SelectItem(int index) { m_listView1->SelectItem(index); }

void Form1::ScrollIntoView(int index) { m_listView1->ScrollIntoView(index); }

// Read anew at every press, as the file beside the program may change; without a readable
// image the list shows the ordinary pointer.
void Form1::ShowDragPointer() {
  try {
    // The path is programFolder followed by "/drag.ico". A StepFailure from loading leaves the
    // list with the arrow pointer.
    m_listView1->setCursor(PointerImage::Load(m_services.startup.programFolder + kDragImageFile));
  } catch (const StepFailure&) {
    m_listView1->setCursor(Qt::ArrowCursor);
  }
}

void Form1::ShowArrowPointer() { m_listView1->setCursor(Qt::ArrowCursor); }

}  // namespace tessaly
