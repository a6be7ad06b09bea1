// The calls made on a loaded document's content. They need only the document
// object, so they work alike on a document loaded into a frame or without one.
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/sheet/XCalculatable.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>

#include "office/UnoCalls.h"
#include "office/UnoSession.h"
#include "office/UnoValues.h"

namespace tessaly {

namespace uno = css::uno;

namespace {

// A handle that is null or not a UnoObject gives an empty reference. The UNO_QUERY in the callers
// then finds nothing, and they throw their own "not a spreadsheet" error instead of failing on a
// null pointer.
uno::Reference<uno::XInterface> InterfaceOf(const OfficeRef& object) {
  auto* typed = dynamic_cast<UnoObject*>(object.get());
  return typed ? typed->ref : uno::Reference<uno::XInterface>();
}

// `what` names the call in the error text. For example, "getSheets" gives "getSheets: the document
// is not a spreadsheet."
uno::Reference<css::sheet::XSpreadsheets> SheetsOf(const OfficeRef& document, const char* what) {
  const uno::Reference<css::sheet::XSpreadsheetDocument> spreadsheet(InterfaceOf(document),
                                                                     uno::UNO_QUERY);
  if (!spreadsheet.is()) {
    throw OfficeError(
        QStringLiteral("%1: the document is not a spreadsheet.").arg(QString::fromLatin1(what)));
  }
  return spreadsheet->getSheets();
}

}  // namespace

std::vector<SheetInfo> UnoCalls::ListSheets(const OfficeRef& document) {
  std::vector<SheetInfo> sheets;
  // The whole walk over the sheets runs inside one Watched call named getSheets, so a failure in
  // getCount, getByIndex or the property read surfaces through the session.
  m_session.Watched({}, "getSheets", [&] {
    const uno::Reference<css::container::XIndexAccess> byIndex(SheetsOf(document, "getSheets"),
                                                               uno::UNO_QUERY_THROW);
    const sal_Int32 count = byIndex->getCount();
    // Sheets are appended in the office's index order, so the result keeps the document's tab
    // order.
    for (sal_Int32 i = 0; i < count; ++i) {
      const uno::Reference<css::container::XNamed> named(byIndex->getByIndex(i),
                                                         uno::UNO_QUERY_THROW);
      const uno::Reference<css::beans::XPropertySet> properties(named, uno::UNO_QUERY_THROW);
      // `>>=` leaves the target untouched when the value is not a boolean, so a sheet whose
      // IsVisible cannot be read counts as visible.
      bool visible = true;
      properties->getPropertyValue("IsVisible") >>= visible;
      sheets.push_back({FromOu(named->getName()), visible});
    }
  });
  return sheets;
}

void UnoCalls::FreezeCalculation(const OfficeRef& document) {
  m_session.Watched({}, "calculate", [&] {
    const uno::Reference<css::sheet::XCalculatable> calculatable(InterfaceOf(document),
                                                                 uno::UNO_QUERY);
    if (!calculatable.is())
      throw OfficeError(QStringLiteral("calculate: the document is not a spreadsheet."));
    // Dirty cells only, as the export itself would calculate them; the others keep the
    // results stored in the file.
    calculatable->calculate();
    // Comes after calculate, so the dirty cells already hold fresh results when automatic
    // recalculation stops. Later edits then change no other cell.
    calculatable->enableAutomaticCalculation(false);
  });
}

void UnoCalls::RemoveSheet(const OfficeRef& document, const QString& sheetName) {
  m_session.Watched({}, "removeByName", [&] {
    const auto sheets = SheetsOf(document, "removeByName");
    // Checked first so that a missing sheet gets its own message, naming the sheet, instead of the
    // office's exception.
    if (!sheets->hasByName(ToOu(sheetName))) {
      throw OfficeError(
          QStringLiteral("removeByName: the document has no sheet \"%1\".").arg(sheetName));
    }
    sheets->removeByName(ToOu(sheetName));
    // A removeByName that returns without error is not taken as proof that the sheet is gone, so
    // the name is checked again.
    if (sheets->hasByName(ToOu(sheetName))) {
      throw OfficeError(
          QStringLiteral("removeByName: the office would not remove the sheet \"%1\".")
              .arg(sheetName));
    }
  });
}

}  // namespace tessaly
