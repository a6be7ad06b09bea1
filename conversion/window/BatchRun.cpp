#include "conversion/window/BatchRun.h"

#include "conversion/output/OutputNaming.h"
#include "conversion/window/WindowRecipe.h"
#include "core/NumberedProcedure.h"
#include "platform/FileSystem.h"

namespace tessaly {

namespace {

const QString kLocation = QStringLiteral("in Tessaly2021/08/31.Form1.PushButton2_Click ");

}  // namespace

BatchRun::BatchRun(BatchRunView& view, Messages& messages,
                   std::function<QString()> applicationTitle, EventPump pump, TimeOfDay timeOfDay)
    : m_view(view),
      m_messages(messages),
      m_report(messages),
      m_applicationTitle(std::move(applicationTitle)),
      m_pump(std::move(pump)),
      m_timeOfDay(std::move(timeOfDay)) {}

void BatchRun::Start(OfficeWindowCalls& officeCalls) {
  NumberedProcedure run(m_report, kLocation);
  run.StopWhen(m_stop);
  const auto message = [&](const QString& text) {
    m_messages.Show(m_applicationTitle(), text, MessageButtons::Ok, MessageIcon::None);
  };

  bool ended = false;
  run.Do(100, [&] { ended = m_busy; });
  if (ended) return;  // a second click while a run goes on: the first run keeps the flag
  run.Do(102, [&] { m_busy = true; });

  // The office objects belong to this run: each file fills them anew, and a step whose
  // object was not obtained uses what the previous file left.
  WindowRecipe office(officeCalls, m_pump, m_timeOfDay);
  // Where each result goes is read anew for every file; that no two files of the run write
  // one result is the plan's to see.
  OutputPlan plan;
  office.SetOutputPlan(&plan);

  if (!run.If(104, [&] { return m_view.JobCount() > 0; })) {
    run.Do(186, [&] { message(QStringLiteral("No files added.")); });
  } else if (!run.If(106, [&] {
               const bool isFolder = FileSystem::IsFolder(m_view.OutputFolderText());
               const bool option2 = m_view.SourceFolderSelected();
               return isFolder || option2;
             })) {
    run.Do(184, [&] {
      message(QStringLiteral("Folder does not exist. Please select another folder."));
    });
  } else {
    int i = 0;
    QString source;
    QString output;
    run.For(
        108, i, 1, [&] { return m_view.JobCount(); },
        [&] {
          run.Do(110, [&] { source = m_view.JobText(i); });
          run.Do(112, [&] {
            m_view.SetProgressValue(static_cast<double>(i) / m_view.JobCount() * 100.0);
          });
          run.Do(114, [&] {
            m_view.SetProgressCaption(QStringLiteral("Processing: ") + FileNameOf(source));
          });
          run.Do(116, [&] { m_pump(); });
          run.Do(118, [&] { m_view.SetMousePointer(MousePointer::Hourglass); });
          QString base;
          run.Do(120, [&] { base = OutputBaseOf(source); });
          run.Do(122, [&] { output.clear(); });
          run.Do(126, [&] { output = base; });
          if (run.If(130, [&] { return m_view.ChosenFolderSelected(); })) {
            run.Do(132, [&] { output = OutputInFolder(m_view.OutputFolderText(), output); });
          } else if (run.If(134, [&] { return m_view.SourceFolderSelected(); })) {
            run.Do(136, [&] { output = OutputInFolder(FolderOf(source), output); });
          }
          run.Do(138, [&] { output = WithHtmlExtension(output); });
          run.Do(140, [&] { output = ReduceDoubleSlashes(output); });
          office.Convert(run, source, output);
        });
    run.Do(176, [&] { m_view.SetMousePointer(MousePointer::Default); });
    run.Do(178, [&] { m_view.SetProgressValue(0); });
    run.Do(180, [&] { m_view.SetProgressCaption(QStringLiteral("Progress Bar")); });
    run.Do(182, [&] { message(QStringLiteral("Done.")); });
  }
  run.Do(188, [&] { m_busy = false; });
  if (run.Stopped()) {
    // The document must not stay open in an office that is about to be shut down, or
    // its lock file would stay beside the source.
    office.CloseQuietly();
    m_busy = false;
  }
}

}  // namespace tessaly
