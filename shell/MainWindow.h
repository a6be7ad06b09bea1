#pragma once

#include <QCursor>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "conversion/window/WindowRun.h"
#include "core/ConversionLimits.h"
#include "joblist/DropAdder.h"
#include "joblist/FileDialogAdder.h"
#include "joblist/FolderAdder.h"
#include "joblist/JobListModel.h"
#include "joblist/ListEditing.h"
#include "joblist/ReorderGesture.h"
#include "shell/OutputOptions.h"
#include "shell/SampleFiles.h"
#include "shell/Startup.h"

class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tessaly {

class CaptionProgressBar;
class JobListView;
class OfficeControl;
class OfficeFactory;
class QtFileDialog;

/// What the main window works with, made by the program's start (app/main.cpp); tests
/// replace what reaches the user, the desktop or the office.
struct MainWindowServices {
  Messages& messages;
  FolderPicker& folderPicker;
  SettingsStore& settings;
  /// Makes the one office of the window, shared by the start-up check and the runs. It is
  /// made, started and called on the run's thread only.
  OfficeFactory& offices;
  /// What start-up works with: the program's data folder, the URL opener and the rest.
  /// The recording of the sample files and the office check are the window's own when
  /// empty: the office check asks `officeProbe`.
  StartupServices startup;
  /// Whether the office can be started or reached (see OfficeProbe), asked with the office
  /// on the run's thread.
  std::function<bool(OfficeControl&)> officeProbe;
  /// Ends the program at once and does not return; the window has shut its run down.
  std::function<void()> endProgram;
  /// The limits of the office for a run, asked when the run starts.
  std::function<ConversionLimits()> officeLimits;
  /// The file dialog of "Add ODS File(s)"; default: the desktop's dialog.
  FileDialog* fileDialog = nullptr;
  /// The folder whose "Samples" folder "Load Sample/Example Files" loads; default: the
  /// program's data folder.
  QString samplesHome{};
};

/// The main window: the controls, wired to the handlers of the plain classes behind them.
class MainWindow : public QWidget,
                   public StartupView,
                   public OutputOptionsView,
                   public BatchRunView,
                   public FolderAdderView,
                   public ListEditingView,
                   public ReorderGestureView {
  Q_OBJECT

 public:
  explicit MainWindow(MainWindowServices services, QWidget* parent = nullptr);
  ~MainWindow() override;

  /// Start-up, before the window is first shown.
  void Load();
  /// Stops a run after the office call it is in and shuts the office down; closing the
  /// window does this too. The window takes no run afterwards.
  void CancelAndShutDown() { m_run.CancelAndShutDown(); }
  /// Whether a run goes on (from the click on Start until its last step).
  bool RunGoesOn() const { return m_run.Running(); }

  const QString& ApplicationTitle() const { return m_startup.ApplicationTitle(); }
  /// Files and folders handed to the program, added to the job list as a drop of them.
  void AddPaths(const QStringList& paths);
  /// The value last given to the progress bar, before it was rounded for display.
  double LastProgressValue() const { return m_lastProgressValue; }
  bool HasCustomPointerImage() const { return m_customPointer.has_value(); }
  /// The pointer code the window was last given.
  MousePointer MousePointerValue() const { return m_mousePointer; }

  JobListModel& JobList() override { return m_jobList; }

  // The window as the conversion run, start-up and the output options see it.
  int JobCount() override { return m_jobList.Count(); }
  QString JobText(int index) override { return m_jobList.TextAt(index); }
  bool ChosenFolderSelected() override;
  bool SourceFolderSelected() override;
  QString OutputFolderText() override;
  void SetOutputFolderText(const QString& text) override;
  void SetProgressValue(double percent) override;
  void SetProgressCaption(const QString& caption) override;
  void SetMousePointer(MousePointer pointer) override;
  void UseButtonFaceBackgrounds() override;
  void ApplySkinStyleSheet(const QString& skin) override;
  void LoadCustomPointer(const QString& path) override;
  void SetCaption(const QString& caption) override;
  void SetApplicationIcon() override;
  void AddListColumn(const QString& headerText) override;
  void SetListColumnWidth(int twips) override;
  void SetChosenFolderOption(bool selected) override;
  void SetSourceFolderOption(bool selected) override;
  void SetOutputFolderEnabled(bool enabled) override;

  // The job list as its editing commands and the reorder gesture see it.
  bool IsBusy() override { return m_mousePointer == MousePointer::Hourglass; }
  int SelectedItem() override;
  void SelectItem(int index) override;
  void ScrollIntoView(int index) override;
  void ShowDragPointer() override;
  void ShowArrowPointer() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void ConnectHandlers();
  // Fills the empty members of the start-up services in place and answers them.
  StartupServices CompleteStartupServices();
  FileDialog& CompleteFileDialog();
  void AddFilesClicked();
  void Start();
  void BrowseClicked();
  void AddFolderClicked();
  void ClearListClicked();
  void LoadSamplesClicked();
  void ListMouseMove(QPoint position);
  // The hover pointers: `pointer` unless the window shows the hourglass.
  void HoverPointer(MousePointer pointer);
  void ListDrop(const QMimeData& data);
  void Unload();
  // Runs one command on the window's thread; closing the window while it runs ends the
  // program on the spot.
  void RunCommand(const std::function<void()>& command);

  MainWindowServices m_services;
  JobListModel m_jobList;
  Startup m_startup;
  OutputOptions m_outputOptions;
  WindowRun m_run;
  std::unique_ptr<QtFileDialog> m_ownFileDialog;
  FileDialogAdder m_fileDialogAdder;
  FolderAdder m_folderAdder;
  DropAdder m_dropAdder;
  ListEditing m_listEditing;
  ReorderGesture m_gesture;
  SampleFiles m_sampleFiles;
  int m_commandsRunning = 0;
  std::optional<QCursor> m_customPointer;
  MousePointer m_mousePointer = MousePointer::Default;
  double m_lastProgressValue = 0;

  JobListView* m_list = nullptr;
  CaptionProgressBar* m_progressBar = nullptr;
  QPushButton* m_addFilesButton = nullptr;
  QPushButton* m_addFolderButton = nullptr;
  QPushButton* m_startButton = nullptr;
  QPushButton* m_clearListButton = nullptr;
  QPushButton* m_samplesButton = nullptr;
  QGroupBox* m_outputFrame = nullptr;
  QGroupBox* m_folderFrame = nullptr;
  QLineEdit* m_outputFolderEdit = nullptr;
  QPushButton* m_browseButton = nullptr;
  QRadioButton* m_chosenFolderOption = nullptr;
  QRadioButton* m_sourceFolderOption = nullptr;
};

}  // namespace tessaly
