#include "conversion/PageExport.h"

#include "conversion/OfficeSequence.h"
#include "conversion/OutputNaming.h"
#include "conversion/SheetSelection.h"
#include "conversion/StagedOutput.h"

#include <QFileInfo>

#include <algorithm>

namespace tessaly {

namespace {

void StorePage(OfficeAutomation& office, const OfficeRef& document, const QString& page,
               const PageOptions& options) {
  StagedOutput staged(StagedOutput::StagingPathFor(page), page);
  staged.Prepare();
  // Storing a copy writes the same file as the save dispatch, with fewer calls and
  // without making the output the document's new location.
  std::vector<PropertyValue> properties = {{QStringLiteral("FilterName"), kHtmlFilter},
                                           {QStringLiteral("Overwrite"), true}};
  if (options.skipImages) properties.push_back({QStringLiteral("FilterOptions"), QStringLiteral("SkipImages")});
  office.StoreToUrl(document, FileUrlFromPath(staged.StagingPath()), properties);
  staged.Commit();
}

}  // namespace

bool IsUpToDate(const QString& result, const QString& source) {
  const QFileInfo written(result);
  return written.isFile() && written.lastModified() > QFileInfo(source).lastModified();
}

ExportedPages ExportPages(OfficeAutomation& office, const OfficeRef& document, const QString& source,
                          const QString& output, const PageOptions& options) {
  if (options.sheets.isEmpty() && !options.splitSheets) {
    StorePage(office, document, output, options);
    return {{output}, false};
  }
  std::vector<SheetInfo> sheets = office.ListSheets(document);
  const QStringList chosen = SheetSelection::Choose(sheets, options.sheets);
  // Leaves shown exactly the sheets `show` names: shown first, then the others hidden, as
  // the office never lets the last shown sheet go. Calls only for sheets that change.
  const auto showOnly = [&](const QStringList& show) {
    for (bool visible : {true, false}) {
      for (SheetInfo& sheet : sheets) {
        if (show.contains(sheet.name) == visible && sheet.visible != visible) {
          office.SetSheetVisible(document, sheet.name, visible);
          sheet.visible = visible;
        }
      }
    }
  };
  if (!options.splitSheets) {
    showOnly(chosen);
    StorePage(office, document, output, options);
    return {{output}, false};
  }
  const QStringList pages = SheetSelection::PagePaths(output, chosen);
  if (options.skipExisting &&
      std::all_of(pages.begin(), pages.end(), [&](const QString& page) { return IsUpToDate(page, source); })) {
    return {pages, true};
  }
  for (qsizetype i = 0; i < chosen.size(); ++i) {
    showOnly({chosen[i]});
    StorePage(office, document, pages[i], options);
  }
  return {pages, false};
}

}  // namespace tessaly
