#pragma once

#include <QString>
#include <functional>

#include "conversion/window/Pause.h"
#include "core/ErrorReport.h"
#include "core/Messages.h"
#include "core/MousePointer.h"
#include "office/OfficeWindowCalls.h"

namespace tessaly {

/// What the conversion run reads from and writes to the main window.
class BatchRunView {
 public:
  virtual ~BatchRunView() = default;
  /// The job list: how many entries it has now, and the text of entry `index` (from 1).
  virtual int JobCount() = 0;
  virtual QString JobText(int index) = 0;
  virtual bool ChosenFolderSelected() = 0;
  virtual bool SourceFolderSelected() = 0;
  virtual QString OutputFolderText() = 0;
  /// The bar takes 0 to 100; any other value fails the step (StepFailure).
  virtual void SetProgressValue(double percent) = 0;
  virtual void SetProgressCaption(const QString& caption) = 0;
  virtual void SetMousePointer(MousePointer pointer) = 0;
};

/// "Start Converting To HTML": converts every listed file in list order, each failure
/// reported at its step while the run goes on, and ends with "Done.".
class BatchRun {
 public:
  BatchRun(BatchRunView& view, Messages& messages, std::function<QString()> applicationTitle,
           EventPump pump = DefaultEventPump(), TimeOfDay timeOfDay = DefaultTimeOfDay());

  /// Converts the listed files on `office`, the window's recipe for each.
  void Start(OfficeWindowCalls& office);
  bool Busy() const { return m_busy; }
  /// Once `stop` answers true the run takes no further step: it closes the document
  /// the office has open and ends without its last messages.
  void StopWhen(std::function<bool()> stop) { m_stop = std::move(stop); }

 private:
  BatchRunView& m_view;
  Messages& m_messages;
  ErrorReport m_report;
  std::function<QString()> m_applicationTitle;
  EventPump m_pump;
  TimeOfDay m_timeOfDay;
  bool m_busy = false;
  std::function<bool()> m_stop;
};

}  // namespace tessaly
