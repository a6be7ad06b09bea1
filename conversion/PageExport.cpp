#include "conversion/PageExport.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "conversion/OfficeSequence.h"
#include "conversion/OutputNaming.h"
#include "conversion/SheetSelection.h"
#include "conversion/StagedOutput.h"

namespace tessaly {

namespace {

void StorePage(OfficeAutomation& office, const OfficeRef& document, const QString& page,
               const PageOptions& options) {
  StagedOutput staged(StagedOutput::StagingPathFor(page), page);
  staged.Prepare();
  // Storing a copy writes the same file as the save dispatch, with fewer calls and
  // without making the output the document's new location. The office would flush the
  // staged file to the disk before we move it into place, a wait of milliseconds per
  // file that only a power cut makes useful.
  std::vector<PropertyValue> properties = {{QStringLiteral("FilterName"), kHtmlFilter},
                                           {QStringLiteral("Overwrite"), true},
                                           {QStringLiteral("NoFileSync"), true}};
  if (options.skipImages)
    properties.push_back({QStringLiteral("FilterOptions"), QStringLiteral("SkipImages")});
  office.StoreToUrl(document, FileUrlFromPath(staged.StagingPath()), properties);
  staged.Commit();
}

// Runs `work` on a loaded document and closes it, also when the work fails; then the
// work's failure is the one told.
void Closing(OfficeAutomation& office, const OfficeRef& document,
             const std::function<void()>& work) {
  try {
    work();
  } catch (const OfficeError&) {
    try {
      office.Close(document, true);
    } catch (const OfficeError&) {
    }
    throw;
  }
  // The pages are complete once stored: they are kept whatever the close then does, and
  // an office that fails to close is the office layer's to recover.
  try {
    office.Close(document, true);
  } catch (const OfficeError&) {
  }
}

// Removes the shown sheets that `keep` does not name; hidden ones stay, as the export
// leaves them out anyway. A read-only load refuses to hide sheets but lets them go, and
// the formulas that read a removed sheet keep the results they had.
void LeaveOnly(OfficeAutomation& office, const OfficeRef& document,
               const std::vector<SheetInfo>& sheets, const QStringList& keep) {
  bool frozen = false;
  for (const SheetInfo& sheet : sheets) {
    if (!sheet.visible || keep.contains(sheet.name)) continue;
    if (!frozen) office.FreezeCalculation(document);
    frozen = true;
    office.RemoveSheet(document, sheet.name);
  }
}

}  // namespace

ExportedPages ExportPages(OfficeAutomation& office, const std::function<OfficeRef()>& load,
                          const QString& source, const QString& output, const PageOptions& options,
                          OutputPlan& plan) {
  ExportedPages exported{{output}, false};
  std::vector<SheetInfo> sheets;
  QStringList chosen;
  const OfficeRef document = load();
  Closing(office, document, [&] {
    if (options.sheets.isEmpty() && !options.splitSheets) {
      StorePage(office, document, output, options);
      return;
    }
    sheets = office.ListSheets(document);
    chosen = SheetSelection::Choose(sheets, options.sheets);
    if (!options.splitSheets) {
      LeaveOnly(office, document, sheets, chosen);
      StorePage(office, document, output, options);
      return;
    }
    exported.pages = SheetSelection::PagePaths(output, chosen);
    const QString refused = plan.ClaimPages(source, exported.pages);
    if (!refused.isEmpty()) throw OfficeError(refused);
    exported.upToDate = plan.UpToDate(source, exported.pages);
    if (exported.upToDate) return;
    LeaveOnly(office, document, sheets, {chosen.front()});
    StorePage(office, document, exported.pages.front(), options);
  });
  // A removed sheet cannot come back: each further page has a load of its own.
  for (qsizetype i = 1; options.splitSheets && !exported.upToDate && i < chosen.size(); ++i) {
    const OfficeRef again = load();
    Closing(office, again, [&] {
      LeaveOnly(office, again, sheets, {chosen[i]});
      StorePage(office, again, exported.pages[i], options);
    });
  }
  return exported;
}

}  // namespace tessaly
