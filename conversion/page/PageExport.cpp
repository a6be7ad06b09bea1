#include "conversion/page/PageExport.h"

#include <unistd.h>

#include "conversion/output/OutputNaming.h"
#include "conversion/output/StagedOutput.h"
#include "conversion/page/PageRewriter.h"
#include "conversion/page/SheetSelection.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "platform/PathText.h"

namespace tessaly {

namespace {

// The longest file name the office stores: it writes beside a file under a name 8 bytes
// longer (measured), and fails with only an error code when that name does not fit.
qsizetype LongestStoredName(const QString& folder) {
  constexpr qsizetype kOfficeRoom = 8;
  const long limit = ::pathconf(NativePath::Encode(folder).constData(), _PC_NAME_MAX);
  return (limit > 0 ? limit : 255) - kOfficeRoom;
}

void StorePage(OfficeExport& office, const OfficeRef& document, const StagedOutput& staged,
               const QString& page, const PageOptions& options, std::vector<SheetTable> tables,
               const QString& language) {
  const qsizetype nameBytes = NativePath::Encode(FileNameOf(page)).size();
  const qsizetype longest = LongestStoredName(staged.Folder());
  if (nameBytes > longest) {
    throw OfficeError(QStringLiteral("Cannot write %1: the result name is too long for the file "
                                     "system (%2 bytes; the office can store names of up to %3).")
                          .arg(page, QString::number(nameBytes), QString::number(longest)));
  }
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
  // The filter takes one of its options at a time: a fragment without pictures is cut
  // from the page below, as the filter itself would have cut it.
  if (options.skipImages) {
    properties.push_back({QStringLiteral("FilterOptions"), QStringLiteral("SkipImages")});
  } else if (options.fragment) {
    properties.push_back({QStringLiteral("FilterOptions"), QStringLiteral("SkipHeaderFooter")});
  }
  const QString stored = staged.StorePathOf(page);
  office.StoreToUrl(document, FileUrlFromPath(stored), properties);
  if (!FileSystem::FileSize(stored)) {
    throw OfficeError(
        QStringLiteral("The office reported the document as saved, but %1 was not written.")
            .arg(page));
  }
  PageRewriter::Look look = PageRewriter::LookAt(stored);
  // The export gives a merge over hidden lines a span that counts them. Asking the office
  // costs about as much as a small file's store: it is asked only when a cell spans.
  if (look.spans && office.MendMergesOverHiddenLines(document) > 0) {
    office.StoreToUrl(document, FileUrlFromPath(stored), properties);
    look = PageRewriter::LookAt(stored);
  }
  // The page is parsed only when a change is asked for or a link may be a script. Its
  // links are as from its place.
  PageChanges changes;
  changes.inlinePictures = options.inlineImages;
  changes.dropScriptLinks = options.safeLinks && look.scriptLinks;
  changes.bodyOnly = options.fragment && options.skipImages;
  changes.tables = std::move(tables);
  changes.formulas = options.formulas;
  changes.accessible = options.accessible;
  changes.headerRows = options.headerRows;
  changes.language = language;
  PageRewriter::RewriteFile(stored, changes, FolderOf(page));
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

// Hides the shown sheets that `keep` does not name; the export leaves them out, while
// every formula still reads them. Hidden sheets stay hidden.
void ShowOnly(OfficeExport& office, const OfficeRef& document, const std::vector<SheetInfo>& sheets,
              const QStringList& keep) {
  QStringList hidden;
  for (const SheetInfo& sheet : sheets) {
    if (sheet.visible && !keep.contains(sheet.name)) hidden << sheet.name;
  }
  if (!hidden.isEmpty()) office.ShowSheets(document, {}, hidden);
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
    // Once for all pages, on the copy as loaded: what the file held is what it shows.
    if (options.recalc) office.Recalculate(document);
    // Print ranges are kept while every chosen sheet is still shown, for all pages at once.
    if (options.printRanges) office.KeepPrintRanges(document);
    // Read once the rows and columns are as the pages show them.
    std::vector<SheetTable> tables;
    if (options.formulas || options.accessible) {
      tables = office.ReadTables(document, picked ? chosen : QStringList(), options.formulas);
    }
    const QString language = options.accessible ? office.DocumentLanguage(document) : QString();
    // One load for every page: a hidden sheet can be shown again for the next one.
    for (qsizetype i = 0; i < exported.pages.size(); ++i) {
      if (picked && i == 0) {
        ShowOnly(office, document, sheets, options.splitSheets ? chosen.mid(0, 1) : chosen);
      } else if (picked) {
        office.ShowSheets(document, {chosen[i]}, {chosen[i - 1]});
      }
      // A split page shows one sheet.
      std::vector<SheetTable> shown;
      for (const SheetTable& sheet : tables) {
        if (!options.splitSheets || sheet.name == chosen[i]) shown.push_back(sheet);
      }
      StorePage(office, document, staged, exported.pages[i], options, std::move(shown), language);
    }
  });
  if (exported.upToDate) return exported;
  if (options.splitSheets) {
    const QString refused = plan.StillHolds(source, exported.pages);
    if (!refused.isEmpty()) throw OfficeError(refused);
  }
  plan.Record(source, exported.pages, staged.Commit(exported.pages), staged.Folder());
  return exported;
}

}  // namespace tessaly
