#pragma once

#include <QString>
#include <array>
#include <memory>

#include "conversion/output/OutputPlan.h"
#include "conversion/output/StagedOutput.h"
#include "conversion/window/Pause.h"
#include "core/NumberedProcedure.h"
#include "office/OfficeWindowCalls.h"

namespace tessaly {

/// The window's recipe for one document: the calls that convert it, one method per
/// numbered step, over the window's late-bound office calls. The objects live for a whole
/// run and keep their last values from one file to the next: a step whose object was
/// never obtained fails in turn.
class WindowRecipe {
 public:
  WindowRecipe(OfficeWindowCalls& office, EventPump pump = DefaultEventPump(),
               TimeOfDay timeOfDay = DefaultTimeOfDay());

  void CreateServiceManager();                       // S1
  void CreateDesktop();                              // S2
  void LoadDocument(const QString& sourcePath);      // S3
  void CreateDispatcher();                           // S4
  void GetController();                              // S5
  void GetFrame();                                   // S6
  void PauseOneSecond();                             // S7
  void ProcessEvents();                              // S8, S9, S13, S14
  void BuildUrlProperty(const QString& outputPath);  // S10
  void BuildFilterProperty();                        // S11
  void SaveAsHtml(const QString& outputPath);        // S12
  void CloseDocument();                              // S15
  void ReleaseDocument();                            // S16
  /// Closes and releases the document still open, if any, ignoring any failure.
  void CloseQuietly();

  /// Saves only results that `plan` lets their sources write; none, when it is null.
  void SetOutputPlan(OutputPlan* plan) { m_plan = plan; }

  /// Steps S1 to S16 for one document as numbered steps 142 to 172 of `procedure`: a
  /// failed step is reported and the next one runs.
  void Convert(NumberedProcedure& procedure, const QString& sourcePath, const QString& outputPath);

  /// A new property-value record from a fresh service manager.
  PropertyValue MakePropertyValue(const QString& name, const QVariant& value);

  bool HasDocument() const { return m_document != nullptr; }

 private:
  OfficeWindowCalls& m_office;
  EventPump m_pump;
  TimeOfDay m_timeOfDay;

  OfficeRef m_serviceManager;
  OfficeRef m_desktop;
  OfficeRef m_document;
  OfficeRef m_dispatcher;
  OfficeRef m_controller;
  OfficeRef m_frame;
  std::array<PropertyValue, 2> m_saveProperties;
  // The office writes into a folder of its own beside the output, and the result is moved
  // into place only once it is complete: a failed save leaves the output path untouched.
  // Kept, as the other objects, until the next file replaces it.
  std::unique_ptr<StagedOutput> m_staging;
  QString m_stagingTarget;
  OutputPlan* m_plan = nullptr;
  // The document of Convert, whose result the save claims.
  QString m_source;
};

}  // namespace tessaly
