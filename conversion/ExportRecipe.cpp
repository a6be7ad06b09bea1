#include "conversion/ExportRecipe.h"

#include "conversion/OutputNaming.h"

namespace tessaly {

ExportedPages ExportRecipe::Convert(OfficeExport& office, const QString& source,
                                    const QString& output) const {
  const auto load = [&] {
    // Read-only: a lock file left beside the source by another office would otherwise make
    // the load fail. Loaded without a frame: nothing is shown, and a frame costs as much
    // again as the load.
    return office.LoadFrameless(FileUrlFromPath(source), {{QStringLiteral("ReadOnly"), true}});
  };
  if (m_plan) return ExportPages(office, load, source, output, m_options, *m_plan);
  OutputPlan alone;
  return ExportPages(office, load, source, output, m_options, alone);
}

}  // namespace tessaly
