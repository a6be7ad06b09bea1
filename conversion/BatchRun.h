#pragma once

#include "conversion/Pause.h"
#include "platform/OfficeAutomation.h"
#include "shell/core/ErrorReport.h"
#include "shell/core/Messages.h"
#include "shell/core/MousePointer.h"

#include <QString>

#include <functional>

namespace tessaly {

class JobListModel;

/// What the conversion run reads from and writes to the main window.
class BatchRunView {
 public:
  virtual ~BatchRunView() = default;
  virtual JobListModel& JobList() = 0;
  virtual bool Option1Selected() = 0;
  virtual bool Option2Selected() = 0;
  virtual QString Text1() = 0;
  virtual void SetProgressValue(double percent) = 0;
  virtual void SetProgressCaption(const QString& caption) = 0;
  virtual void SetMousePointer(MousePointer pointer) = 0;
};

/// "Start Converting To HTML": converts every listed file in list order, each failure
/// reported at its step while the run goes on, and ends with "Done.".
class BatchRun {
 public:
  BatchRun(BatchRunView& view, OfficeAutomation& office, Messages& messages,
           std::function<QString()> applicationTitle, EventPump pump = DefaultEventPump(),
           TimeOfDay timeOfDay = DefaultTimeOfDay());

  void PushButton2_Click();
  bool Busy() const { return m_busy; }

 private:
  BatchRunView& m_view;
  OfficeAutomation& m_office;
  Messages& m_messages;
  ErrorReport m_report;
  std::function<QString()> m_applicationTitle;
  EventPump m_pump;
  TimeOfDay m_timeOfDay;
  bool m_busy = false;
};

}  // namespace tessaly
