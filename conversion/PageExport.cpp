#include "conversion/PageExport.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "conversion/OutputNaming.h"
#include "conversion/PageRewriter.h"
#include "conversion/SheetSelection.h"
#include "conversion/StagedOutput.h"
#include "conversion/WindowRecipe.h"

namespace tessaly {

namespace {

void StorePage(OfficeExport& office, const OfficeRef& document, const QString& page,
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
  // The filter takes one of its options at a time: a fragment without pictures is cut
  // from the page below, as the filter itself would have cut it.
  if (options.skipImages) {
    properties.push_back({QStringLiteral("FilterOptions"), QStringLiteral("SkipImages")});
  } else if (options.fragment) {
    properties.push_back({QStringLiteral("FilterOptions"), QStringLiteral("SkipHeaderFooter")});
  }
  const QString url = FileUrlFromPath(staged.StagingPath());
  office.StoreToUrl(document, url, properties);
  PageRewriter::Look look = PageRewriter::LookAt(staged.StagingPath());
  // The export gives a merge over hidden lines a span that counts them. Asking the office
  // costs about as much as a small file's store: it is asked only when a cell spans.
  if (look.spans && office.MendMergesOverHiddenLines(document) > 0) {
    office.StoreToUrl(document, url, properties);
    look = PageRewriter::LookAt(staged.StagingPath());
  }
  // The page is parsed only when a change is asked for or a link may be a script.
  PageChanges changes;
  changes.inlinePictures = options.inlineImages;
  changes.dropScriptLinks = options.safeLinks && look.scriptLinks;
  changes.bodyOnly = options.fragment && options.skipImages;
  PageRewriter::RewriteFile(staged.StagingPath(), changes);
  staged.Commit();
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

QString PageClaims::Claim(const QStringList& pages, const QString& source, QString* holder) {
  std::lock_guard lock(m_mutex);
  for (const QString& page : pages) {
    const QString owner = m_sources.value(QDir::cleanPath(page));
    if (!owner.isEmpty() && owner != source) {
      if (holder) *holder = owner;
      return page;
    }
  }
  for (const QString& page : pages) m_sources.insert(QDir::cleanPath(page), source);
  return {};
}

bool IsUpToDate(const QString& result, const QString& source) {
  const QFileInfo written(result);
  return written.isFile() && written.lastModified() > QFileInfo(source).lastModified();
}

ExportedPages ExportPages(OfficeExport& office, const std::function<OfficeRef()>& load,
                          const QString& source, const QString& output,
                          const PageOptions& options) {
  ExportedPages exported{{output}, false};
  const OfficeRef document = load();
  Closing(office, document, [&] {
    if (options.sheets.isEmpty() && !options.splitSheets) {
      if (options.printRanges) office.KeepPrintRanges(document);
      StorePage(office, document, output, options);
      return;
    }
    const std::vector<SheetInfo> sheets = office.ListSheets(document);
    const QStringList chosen = SheetSelection::Choose(sheets, options.sheets);
    if (!options.splitSheets) {
      ShowOnly(office, document, sheets, chosen);
      if (options.printRanges) office.KeepPrintRanges(document);
      StorePage(office, document, output, options);
      return;
    }
    exported.pages = SheetSelection::PagePaths(output, chosen);
    QString holder;
    const QString taken =
        options.claims ? options.claims->Claim(exported.pages, source, &holder) : QString();
    if (!taken.isEmpty()) {
      throw OfficeError(QStringLiteral("its page %1 is also a page of %2").arg(taken, holder));
    }
    exported.upToDate = options.skipExisting &&
                        std::all_of(exported.pages.begin(), exported.pages.end(),
                                    [&](const QString& page) { return IsUpToDate(page, source); });
    if (exported.upToDate) return;
    // Every chosen sheet is still shown: their print ranges are kept at once.
    if (options.printRanges) office.KeepPrintRanges(document);
    // One load for every page: a hidden sheet can be shown again for the next one.
    for (qsizetype i = 0; i < chosen.size(); ++i) {
      if (i == 0) {
        ShowOnly(office, document, sheets, {chosen[i]});
      } else {
        office.ShowSheets(document, {chosen[i]}, {chosen[i - 1]});
      }
      StorePage(office, document, exported.pages[i], options);
    }
  });
  return exported;
}

}  // namespace tessaly
