// The calls UnoOffice makes on a loaded document's content. They need only the document
// object, so they work alike on a document loaded into a frame or without one.
#include "office/UnoOffice.h"
#include "office/UnoReferences.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>

namespace tessaly {

namespace uno = css::uno;

namespace {

uno::Reference<css::sheet::XSpreadsheets> SheetsOf(const OfficeRef& document, const char* what) {
  const uno::Reference<css::sheet::XSpreadsheetDocument> spreadsheet(UnoInterfaceOf(document),
                                                                     uno::UNO_QUERY);
  if (!spreadsheet.is()) {
    throw OfficeError(QStringLiteral("%1: the document is not a spreadsheet.")
                          .arg(QString::fromLatin1(what)));
  }
  return spreadsheet->getSheets();
}

}  // namespace

std::vector<SheetInfo> UnoOffice::ListSheets(const OfficeRef& document) {
  std::vector<SheetInfo> sheets;
  WatchedCall("getSheets", [&] {
    const uno::Reference<css::container::XIndexAccess> byIndex(SheetsOf(document, "getSheets"),
                                                               uno::UNO_QUERY_THROW);
    const sal_Int32 count = byIndex->getCount();
    for (sal_Int32 i = 0; i < count; ++i) {
      const uno::Reference<css::container::XNamed> named(byIndex->getByIndex(i), uno::UNO_QUERY_THROW);
      const uno::Reference<css::beans::XPropertySet> properties(named, uno::UNO_QUERY_THROW);
      bool visible = true;
      properties->getPropertyValue("IsVisible") >>= visible;
      sheets.push_back({QtString(named->getName()), visible});
    }
  });
  return sheets;
}

void UnoOffice::SetSheetVisible(const OfficeRef& document, const QString& sheetName, bool visible) {
  WatchedCall("setSheetVisible", [&] {
    const auto sheets = SheetsOf(document, "setSheetVisible");
    if (!sheets->hasByName(UnoString(sheetName))) {
      throw OfficeError(QStringLiteral("setSheetVisible: the document has no sheet \"%1\".").arg(sheetName));
    }
    const uno::Reference<css::beans::XPropertySet> properties(sheets->getByName(UnoString(sheetName)),
                                                              uno::UNO_QUERY_THROW);
    properties->setPropertyValue("IsVisible", uno::Any(visible));
    bool nowVisible = !visible;
    properties->getPropertyValue("IsVisible") >>= nowVisible;
    if (nowVisible != visible) {
      throw OfficeError(QStringLiteral("setSheetVisible: the office would not %1 the sheet \"%2\".")
                            .arg(visible ? QStringLiteral("show") : QStringLiteral("hide"), sheetName));
    }
  });
}

}  // namespace tessaly
