#pragma once

#include <QString>

#include "conversion/page/PageExport.h"
#include "office/OfficeExport.h"

namespace tessaly {

/// The command line's recipe for one document: loaded read-only into a document model
/// with no frame, its page(s) stored through the HTML filter as the page options ask and
/// the output plan allows (its batch's plan, or a plan of its own when none is given),
/// closed. Raises OfficeError on failure.
class ExportRecipe {
 public:
  explicit ExportRecipe(PageOptions options = {}, OutputPlan* plan = nullptr)
      : m_options(std::move(options)), m_plan(plan) {}

  ExportedPages Convert(OfficeExport& office, const QString& source, const QString& output) const;

 private:
  PageOptions m_options;
  OutputPlan* m_plan;
};

}  // namespace tessaly
