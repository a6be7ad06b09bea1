// The verbs of an export without a window. A document loaded into a model of its own has
// no frame: for a batch export the frame, its controller and its view cost about as much
// again as the load itself.
#include <algorithm>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/XLoadable.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/Locale.hpp>
#include <com/sun/star/sheet/XCalculatable.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/task/ErrorCodeIOException.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include "office/DocumentRules.h"
#include "office/PreparedLoad.h"
#include "office/RefusalReason.h"
#include "office/UnoDocument.h"
#include "office/UnoOffice.h"
#include "office/UnoSession.h"
#include "office/UnoSheetLayout.h"
#include "office/UnoValues.h"
#include "platform/NativePath.h"
#include "platform/PathText.h"

namespace tessaly {

namespace uno = css::uno;
using uno::Reference;

namespace {

using Properties = uno::Sequence<css::beans::PropertyValue>;

// The office's error for a document that the password given (or none) does not open.
constexpr sal_uInt32 kWrongPasswordError = 0x4B0B;

// A load that the office refused, with the words the user is told.
class LoadRefused : public OfficeError {
 public:
  LoadRefused(const QString& description, bool byPassword, const QString& detail = {})
      : OfficeError(description, detail), m_byPassword(byPassword) {}
  bool ByPassword() const { return m_byPassword; }

 private:
  bool m_byPassword;
};

uno::Reference<uno::XInterface> InterfaceOf(const OfficeRef& object) {
  auto* typed = dynamic_cast<UnoObject*>(object.get());
  return typed ? typed->ref : uno::Reference<uno::XInterface>();
}

uno::Reference<css::sheet::XSpreadsheets> SheetsOf(const OfficeRef& document, const char* what) {
  const uno::Reference<css::sheet::XSpreadsheetDocument> spreadsheet(InterfaceOf(document),
                                                                     uno::UNO_QUERY);
  if (!spreadsheet.is()) {
    throw OfficeError(
        QStringLiteral("%1: the document is not a spreadsheet.").arg(QString::fromLatin1(what)));
  }
  return spreadsheet->getSheets();
}

UnoSheetLayout LayoutOf(const OfficeRef& document, const char* what) {
  const uno::Reference<css::sheet::XSpreadsheetDocument> spreadsheet(InterfaceOf(document),
                                                                     uno::UNO_QUERY);
  if (!spreadsheet.is()) {
    throw OfficeError(
        QStringLiteral("%1: the document is not a spreadsheet.").arg(QString::fromLatin1(what)));
  }
  return UnoSheetLayout(spreadsheet);
}

}  // namespace

OfficeRef UnoOffice::LoadFrameless(const QString& url, const std::vector<PropertyValue>& props) {
  try {
    try {
      return LoadFramelessOnce(url, props);
    } catch (const LoadRefused&) {
      if (!m_session->SignatureToolsWithheld() || !m_session->Documents()->Empty()) throw;
      // A document encrypted for an OpenPGP key opens only with the tools that were left
      // out of this office's reach: a new office that has them gets the file once more.
      m_session->AllowSignatureTools();
      return LoadFramelessOnce(url, props);
    }
  } catch (const LoadRefused& refused) {
    if (!refused.ByPassword()) throw;
    const bool given = std::any_of(props.begin(), props.end(), [](const PropertyValue& p) {
      return p.name == QLatin1String("Password") && !p.value.toString().isEmpty();
    });
    throw PasswordRefused(DocumentRules::CouldNotOpen(
                              url, given ? QStringLiteral("the password given does not open it")
                                         : QStringLiteral("it is protected by a password")),
                          given);
  }
}

OfficeRef UnoOffice::LoadFramelessOnce(const QString& url,
                                       const std::vector<PropertyValue>& props) {
  const QString path = NativePath::FromFileUrl(url);
  const QString name = path.isEmpty() ? url : FileNameOf(path);
  // Whether a running office still answers is its control's to ask, once per document
  // (see Start): a second question per load would cost a round trip to the office.
  if (!m_session->Connected()) m_session->Connect();
  const PreparedLoad load = m_rules->Prepare(url, props, DocumentRules::Frame::Frameless, "load");
  return m_session->Watched(name, "load", [&]() -> OfficeRef {
    const auto context = m_session->RemoteContext();
    Reference<css::frame::XLoadable> document(
        m_session->ServiceManager()->createInstanceWithContext(load.filter.documentService,
                                                               context),
        uno::UNO_QUERY_THROW);

    // The load gets what the detection found (the stream it opened, say), as a load into a
    // frame does; the filter, and our own properties, come last and win.
    std::vector<PropertyValue> named = {{QStringLiteral("URL"), url},
                                        {QStringLiteral("FilterName"), FromOu(load.filter.name)}};
    // A template opens as a new document made from it, as it does in a frame.
    if (load.filter.isTemplate) named.push_back({QStringLiteral("AsTemplate"), true});
    named.insert(named.end(), load.properties.begin(), load.properties.end());
    std::vector<css::beans::PropertyValue> arguments;
    for (const auto& found : std::as_const(load.detected)) {
      const bool overridden = std::any_of(named.begin(), named.end(), [&](const PropertyValue& p) {
        return ToOu(p.name) == found.Name;
      });
      if (!overridden) arguments.push_back(found);
    }
    for (const auto& property : ToSequence(named)) arguments.push_back(property);
    m_session->CountLoad();
    bool refused = false;
    bool byPassword = false;
    // The office's own words, told with --verbose, and its error code in words.
    QString officeWords;
    QString codeReason;
    try {
      document->load(Properties(arguments.data(), static_cast<sal_Int32>(arguments.size())));
    } catch (const css::lang::DisposedException&) {
      throw;
    } catch (const css::task::ErrorCodeIOException& failure) {
      refused = true;
      const auto code = static_cast<sal_uInt32>(failure.ErrCode);
      byPassword = code == kWrongPasswordError;
      officeWords = FromOu(failure.Message).trimmed();
      codeReason = RefusalReason::OfficeErrorCode(code);
    } catch (const uno::Exception& failure) {
      refused = true;
      officeWords = FromOu(failure.Message).trimmed();
    }
    if (refused) {
      // The model that could not load goes, or the office keeps it for as long as it runs.
      try {
        Reference<css::util::XCloseable>(document, uno::UNO_QUERY_THROW)->close(true);
      } catch (const uno::Exception&) {
        // Only memory of an office that is restarted anyway.
      }
      // What the office says is where in its sources it failed: the user is told what the
      // file shows, else what the office's error code means; its words go to --verbose.
      QString reason;
      if (!byPassword && !path.isEmpty()) reason = RefusalReason::PackageFault(path);
      if (reason.isEmpty() && !byPassword) reason = codeReason;
      throw LoadRefused(DocumentRules::CouldNotOpen(url, reason), byPassword, officeWords);
    }
    return UnoDocument::Track(document, m_session->Documents(), path);
  });
}

std::vector<SheetInfo> UnoOffice::ListSheets(const OfficeRef& document) {
  std::vector<SheetInfo> sheets;
  m_session->Watched({}, "getSheets", [&] {
    const uno::Reference<css::container::XIndexAccess> byIndex(SheetsOf(document, "getSheets"),
                                                               uno::UNO_QUERY_THROW);
    const sal_Int32 count = byIndex->getCount();
    for (sal_Int32 i = 0; i < count; ++i) {
      const uno::Reference<css::container::XNamed> named(byIndex->getByIndex(i),
                                                         uno::UNO_QUERY_THROW);
      const uno::Reference<css::beans::XPropertySet> properties(named, uno::UNO_QUERY_THROW);
      bool visible = true;
      properties->getPropertyValue("IsVisible") >>= visible;
      sheets.push_back({FromOu(named->getName()), visible});
    }
  });
  return sheets;
}

void UnoOffice::ShowSheets(const OfficeRef& document, const QStringList& shown,
                           const QStringList& hidden) {
  m_session->Watched({}, "showSheets",
                     [&] { LayoutOf(document, "showSheets").ShowSheets(shown, hidden); });
}

int UnoOffice::KeepPrintRanges(const OfficeRef& document) {
  return m_session->Watched({}, "keepPrintRanges", [&] {
    return LayoutOf(document, "keepPrintRanges").KeepPrintRanges();
  });
}

int UnoOffice::MendMergesOverHiddenLines(const OfficeRef& document) {
  return m_session->Watched({}, "mendMerges", [&] {
    return LayoutOf(document, "mendMerges").MendMergesOverHiddenLines();
  });
}

std::vector<SheetTable> UnoOffice::ReadTables(const OfficeRef& document, const QStringList& sheets,
                                              bool formulas) {
  return m_session->Watched(
      {}, "readTables", [&] { return LayoutOf(document, "readTables").Tables(sheets, formulas); });
}

QString UnoOffice::DocumentLanguage(const OfficeRef& document) {
  return m_session->Watched({}, "documentLanguage", [&] {
    css::lang::Locale locale;
    As<css::beans::XPropertySet>(document, "documentLanguage")->getPropertyValue("CharLocale") >>=
        locale;
    // "qlt" stands for a tag that only the variant holds whole.
    if (locale.Language == "qlt") return FromOu(locale.Variant);
    if (locale.Language.isEmpty()) return QString();
    return FromOu(locale.Country.isEmpty() ? locale.Language
                                           : locale.Language + "-" + locale.Country);
  });
}

void UnoOffice::Recalculate(const OfficeRef& document) {
  m_session->Watched({}, "calculateAll", [&] {
    As<css::sheet::XCalculatable>(document, "calculateAll")->calculateAll();
  });
}

void UnoOffice::StoreToUrl(const OfficeRef& document, const QString& url,
                           const std::vector<PropertyValue>& properties) {
  m_session->Watched({}, "storeToURL", [&] {
    auto storable = As<css::frame::XStorable>(document, "storeToURL");
    storable->storeToURL(ToOu(url), ToSequence(properties));
  });
}

void UnoOffice::Close(const OfficeRef& document) { Close(document, true); }

}  // namespace tessaly
