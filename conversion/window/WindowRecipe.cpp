#include "conversion/window/WindowRecipe.h"

#include "conversion/output/OutputNaming.h"
#include "conversion/output/StagedOutput.h"
#include "conversion/page/PageExport.h"

namespace tessaly {

namespace {

const OfficeRef& Required(const OfficeRef& object) {
  if (!object) throw OfficeError(QStringLiteral("Object variable not set"));
  return object;
}

}  // namespace

WindowRecipe::WindowRecipe(OfficeWindowCalls& office, EventPump pump, TimeOfDay timeOfDay)
    : m_office(office), m_pump(std::move(pump)), m_timeOfDay(std::move(timeOfDay)) {}

void WindowRecipe::CreateServiceManager() { m_serviceManager = m_office.CreateServiceManager(); }

void WindowRecipe::CreateDesktop() {
  m_desktop = m_office.CreateInstance(Required(m_serviceManager),
                                      QStringLiteral("com.sun.star.frame.Desktop"));
}

void WindowRecipe::LoadDocument(const QString& sourcePath) {
  // The office decides how to show the document; we ask for nothing special.
  const std::vector<PropertyValue> noProperties;
  m_document = m_office.LoadComponentFromUrl(Required(m_desktop), FileUrlFromPath(sourcePath),
                                             QStringLiteral("_blank"), 0, noProperties);
}

void WindowRecipe::CreateDispatcher() {
  m_dispatcher = m_office.CreateInstance(Required(m_serviceManager),
                                         QStringLiteral("com.sun.star.frame.DispatchHelper"));
}

void WindowRecipe::GetController() {
  m_controller = m_office.GetCurrentController(Required(m_document));
}

void WindowRecipe::GetFrame() {
  const OfficeRef controller = m_office.GetCurrentController(Required(m_document));
  m_frame = m_office.GetFrame(Required(controller));
}

void WindowRecipe::PauseOneSecond() { Pause(1, m_pump, m_timeOfDay); }

void WindowRecipe::ProcessEvents() { m_pump(); }

PropertyValue WindowRecipe::MakePropertyValue(const QString& name, const QVariant& value) {
  OfficeRef serviceManager = m_office.CreateServiceManager();
  PropertyValue record = m_office.BridgeGetStruct(
      Required(serviceManager), QStringLiteral("com.sun.star.beans.PropertyValue"));
  record.name = name;
  record.value = value;
  return record;
}

void WindowRecipe::BuildUrlProperty(const QString& outputPath) {
  auto staging = std::make_unique<StagedOutput>(FolderOf(outputPath));
  m_saveProperties[0] =
      MakePropertyValue(QStringLiteral("URL"), FileUrlFromPath(staging->StorePathOf(outputPath)));
  m_staging = std::move(staging);
  m_stagingTarget = outputPath;
}

void WindowRecipe::BuildFilterProperty() {
  m_saveProperties[1] = MakePropertyValue(QStringLiteral("FilterName"), kHtmlFilter);
}

void WindowRecipe::SaveAsHtml(const QString& outputPath) {
  // Without this file's document, a frame left from an earlier file (whose close may have
  // failed) would have that document written under this file's name.
  if (!m_document) {
    throw OfficeError(
        QStringLiteral("Cannot save %1: its document was not loaded.").arg(outputPath));
  }
  if (m_plan) {
    // Two sources with one result (same names from two folders into one): the later one
    // would silently replace the earlier one's page.
    const QString refused = m_plan->ClaimResult(m_source, outputPath);
    if (!refused.isEmpty()) {
      throw OfficeError(QStringLiteral("%1 was not converted: %2.").arg(m_source, refused));
    }
  }
  const std::vector<PropertyValue> arguments(m_saveProperties.begin(), m_saveProperties.end());
  // The private folder goes again whatever the save does; the page was moved out of it.
  struct Clearing {
    StagedOutput* staging;
    ~Clearing() {
      if (staging) staging->Clear();
    }
  } clearing{m_staging.get()};
  if (m_staging) m_staging->Prepare();
  const bool saved =
      m_office.ExecuteDispatch(Required(m_dispatcher), Required(m_frame),
                               QStringLiteral(".uno:SaveAs"), QString(), 0, arguments);
  // The office raises nothing when a save fails; without these checks a failed save
  // would pass for a converted file.
  if (!saved) {
    throw OfficeError(QStringLiteral("The office could not save %1.").arg(outputPath));
  }
  if (!m_staging) {
    throw OfficeError(
        QStringLiteral("The office reported the document as saved, but %1 was not written.")
            .arg(outputPath));
  }
  // The save's two properties give the page no base: its links are made as from the
  // private folder.
  m_staging->Commit({m_stagingTarget}, StagedOutput::Links::AsFromTheFolder);
}

void WindowRecipe::CloseDocument() { m_office.Close(Required(m_document), true); }

// The controller and frame belong to the document and go with it.
void WindowRecipe::ReleaseDocument() {
  m_document.reset();
  m_controller.reset();
  m_frame.reset();
}

void WindowRecipe::CloseQuietly() {
  if (!m_document) return;
  try {
    m_office.Close(m_document, true);
  } catch (const OfficeError&) {
    // Shutting the office down closes it too.
  }
  m_document.reset();
}

void WindowRecipe::Convert(NumberedProcedure& procedure, const QString& sourcePath,
                           const QString& outputPath) {
  m_source = sourcePath;
  procedure.Do(142, [&] { CreateServiceManager(); });
  procedure.Do(144, [&] { CreateDesktop(); });
  procedure.Do(146, [&] { LoadDocument(sourcePath); });
  procedure.Do(148, [&] { CreateDispatcher(); });
  procedure.Do(150, [&] { GetController(); });
  procedure.Do(152, [&] { GetFrame(); });
  procedure.Do(154, [&] { PauseOneSecond(); });
  procedure.Do(156, [&] { ProcessEvents(); });
  procedure.Do(158, [&] { ProcessEvents(); });
  procedure.Do(160, [&] { BuildUrlProperty(outputPath); });
  procedure.Do(162, [&] { BuildFilterProperty(); });
  procedure.Do(164, [&] { SaveAsHtml(outputPath); });
  procedure.Do(166, [&] { ProcessEvents(); });
  procedure.Do(168, [&] { ProcessEvents(); });
  procedure.Do(170, [&] { CloseDocument(); });
  procedure.Do(172, [&] { ReleaseDocument(); });
}

}  // namespace tessaly
