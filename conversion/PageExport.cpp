#include "conversion/PageExport.h"

#include "conversion/OutputNaming.h"
#include "conversion/SheetSelection.h"
#include "conversion/StagedOutput.h"
#include "conversion/WindowRecipe.h"
#include "platform/PathText.h"

namespace tessaly {

namespace {

void StorePage(OfficeExport& office, const OfficeRef& document, const StagedOutput& staged,
               const QString& page, const PageOptions& options) {
  // Storing a copy writes the same file as the save dispatch, with fewer calls and
  // without making the output the document's new location. The office makes links to
  // other files relative to the base, which is where the page will be, not where it is
  // stored. The office would flush the staged file to the disk before we move it into
  // place, a wait of milliseconds per file that only a power cut makes useful.
  std::vector<PropertyValue> properties = {
      {QStringLiteral("FilterName"), kHtmlFilter},
      {QStringLiteral("Overwrite"), true},
      {QStringLiteral("NoFileSync"), true},
      {QStringLiteral("DocumentBaseURL"), FileUrlFromPath(page)}};
  if (options.skipImages)
    properties.push_back({QStringLiteral("FilterOptions"), QStringLiteral("SkipImages")});
  office.StoreToUrl(document, FileUrlFromPath(staged.StorePathOf(page)), properties);
}

// Runs `work` on a loaded document and closes it, also when the work fails; then the
// work's failure is the one told.
void Closing(OfficeExport& office, const OfficeRef& document, const std::function<void()>& work) {
  try {
    work();
  } catch (const OfficeError&) {
    try {
      office.Close(document);
    } catch (const OfficeError&) {
    }
    throw;
  }
  // The pages are complete once stored: they are kept whatever the close then does, and
  // an office that fails to close is the office layer's to recover.
  try {
    office.Close(document);
  } catch (const OfficeError&) {
  }
}

// Removes the shown sheets that `keep` does not name; hidden ones stay, as the export
// leaves them out anyway. A read-only load refuses to hide sheets but lets them go, and
// the formulas that read a removed sheet keep the results they had.
void LeaveOnly(OfficeExport& office, const OfficeRef& document,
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

ExportedPages ExportPages(OfficeExport& office, const std::function<OfficeRef()>& load,
                          const QString& source, const QString& output, const PageOptions& options,
                          OutputPlan& plan) {
  ExportedPages exported{{output}, false};
  std::vector<SheetInfo> sheets;
  QStringList chosen;
  // Every page of the file is stored there first and moved into place with the others
  // once all are written: a file's pages come all or none.
  StagedOutput staged(FolderOf(output));
  const OfficeRef document = load();
  Closing(office, document, [&] {
    const bool picked = !options.sheets.isEmpty() || options.splitSheets;
    if (picked) {
      sheets = office.ListSheets(document);
      chosen = SheetSelection::Choose(sheets, options.sheets);
    }
    if (options.splitSheets) {
      exported.pages = SheetSelection::PagePaths(output, chosen);
      const QString refused = plan.ClaimPages(source, exported.pages);
      if (!refused.isEmpty()) throw OfficeError(refused);
      exported.upToDate = plan.UpToDate(source, exported.pages);
      if (exported.upToDate) return;
    }
    staged.Prepare();
    if (options.splitSheets) {
      // Another run of the batch (a shard) may make a page of the same name.
      const QString refused = plan.ClaimPagesAcrossRuns(source, exported.pages, staged.Folder());
      if (!refused.isEmpty()) throw OfficeError(refused);
    }
    if (picked)
      LeaveOnly(office, document, sheets, options.splitSheets ? chosen.mid(0, 1) : chosen);
    StorePage(office, document, staged, exported.pages.front(), options);
  });
  if (exported.upToDate) return exported;
  // A removed sheet cannot come back: each further page has a load of its own.
  for (qsizetype i = 1; options.splitSheets && i < chosen.size(); ++i) {
    const OfficeRef again = load();
    Closing(office, again, [&] {
      LeaveOnly(office, again, sheets, {chosen[i]});
      StorePage(office, again, staged, exported.pages[i], options);
    });
  }
  if (options.splitSheets) {
    const QString refused = plan.StillHolds(source, exported.pages);
    if (!refused.isEmpty()) throw OfficeError(refused);
  }
  plan.Record(source, exported.pages, staged.Commit(exported.pages), staged.Folder());
  return exported;
}

}  // namespace tessaly
