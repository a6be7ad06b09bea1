// Loading a document into a model of its own, with no frame: for a batch export the
// frame, its controller and its view cost about as much again as the load itself.
#include <algorithm>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/XTypeDetection.hpp>
#include <com/sun/star/frame/XLoadable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <map>

#include "office/UnoCalls.h"
#include "office/UnoDocument.h"
#include "office/UnoSession.h"
#include "platform/NativePath.h"
#include "platform/PathText.h"

namespace tessaly {

namespace uno = css::uno;
using uno::Reference;

namespace {

// An import filter of the office, as far as a frameless load needs to know it.
struct ImportFilter {
  rtl::OUString name;
  rtl::OUString type;
  rtl::OUString documentService;
  bool isTemplate = false;
};

// A load that the office refused, with the words the user is told.
class LoadRefused : public OfficeError {
 public:
  using OfficeError::OfficeError;
};

}  // namespace

struct UnoCalls::ImportFilters {
  // The office these were asked of: a new office needs them asked again.
  Reference<uno::XComponentContext> context;
  Reference<css::document::XTypeDetection> typeDetection;
  Reference<css::container::XNameAccess> filters;
  std::map<rtl::OUString, ImportFilter> known;
};

UnoCalls::UnoCalls(UnoSession& session) : m_session(session) {}

UnoCalls::~UnoCalls() = default;

namespace {

using Properties = uno::Sequence<css::beans::PropertyValue>;

const char* const kSpreadsheetService = "com.sun.star.sheet.SpreadsheetDocument";
// The office's filter flag for formats whose files are templates ("TEMPLATEPATH").
constexpr sal_Int32 kTemplateFilterFlag = 0x10;

template <class T>
T ValueOf(const Properties& properties, const char* name) {
  T value{};
  for (const auto& property : properties) {
    if (property.Name.equalsAscii(name)) property.Value >>= value;
  }
  return value;
}

// The import filter for the file at `url`, chosen from its content as a load into a frame
// chooses it; an empty name when the office knows no format for it. `descriptor` receives
// the load's properties with what the detection added, for the load.
ImportFilter ImportFilterFor(UnoCalls::ImportFilters& lookup,
                             const Reference<css::lang::XMultiComponentFactory>& serviceManager,
                             const Reference<uno::XComponentContext>& context, const QString& url,
                             const std::vector<PropertyValue>& loadProperties,
                             Properties& descriptor) {
  if (!lookup.typeDetection.is()) {
    lookup.typeDetection.set(
        serviceManager->createInstanceWithContext("com.sun.star.document.TypeDetection", context),
        uno::UNO_QUERY_THROW);
    lookup.filters.set(
        serviceManager->createInstanceWithContext("com.sun.star.document.FilterFactory", context),
        uno::UNO_QUERY_THROW);
  }
  // Deep detection reads the file: the content decides, not the name. It opens the file as
  // the load will (read-only: no lock check, no handle that could write), and the load then
  // reads the stream it opened.
  descriptor = ToSequence(loadProperties);
  descriptor.realloc(descriptor.getLength() + 1);
  descriptor.getArray()[descriptor.getLength() - 1] = css::beans::PropertyValue(
      "URL", 0, uno::Any(ToOu(url)), css::beans::PropertyState_DIRECT_VALUE);
  const rtl::OUString type = lookup.typeDetection->queryTypeByDescriptor(descriptor, true);
  if (type.isEmpty()) return {};
  rtl::OUString filter = ValueOf<rtl::OUString>(descriptor, "FilterName");
  if (filter.isEmpty()) {
    Properties typeProperties;
    Reference<css::container::XNameAccess>(lookup.typeDetection, uno::UNO_QUERY_THROW)
        ->getByName(type) >>= typeProperties;
    filter = ValueOf<rtl::OUString>(typeProperties, "PreferredFilter");
  }
  if (filter.isEmpty()) return {};
  auto known = lookup.known.find(filter);
  if (known == lookup.known.end()) {
    Properties filterProperties;
    // Filters of office modules that are not installed (a word processor, say) are not
    // there: a document of that kind is no spreadsheet either.
    if (lookup.filters->hasByName(filter)) lookup.filters->getByName(filter) >>= filterProperties;
    ImportFilter found;
    found.name = filter;
    found.type = type;
    found.documentService = ValueOf<rtl::OUString>(filterProperties, "DocumentService");
    found.isTemplate = (ValueOf<sal_Int32>(filterProperties, "Flags") & kTemplateFilterFlag) ==
                       kTemplateFilterFlag;
    known = lookup.known.emplace(filter, found).first;
  }
  return known->second;
}

}  // namespace

OfficeRef UnoCalls::LoadFrameless(const OfficeRef& serviceManager, const QString& url,
                                  const std::vector<PropertyValue>& props) {
  try {
    return LoadFramelessOnce(serviceManager, url, props);
  } catch (const LoadRefused&) {
    if (!m_session.SignatureToolsWithheld() || !m_session.Documents()->Empty()) throw;
    // A document encrypted for an OpenPGP key opens only with the tools that were left
    // out of this office's reach: a new office that has them gets the file once more.
    m_session.AllowSignatureTools();
    return LoadFramelessOnce(CreateServiceManager(), url, props);
  }
}

OfficeRef UnoCalls::LoadFramelessOnce(const OfficeRef& serviceManager, const QString& url,
                                      const std::vector<PropertyValue>& props) {
  const QString path = NativePath::FromFileUrl(url);
  const QString name = path.isEmpty() ? url : FileNameOf(path);
  return m_session.Watched(name, "load", [&]() -> OfficeRef {
    auto factory = As<css::lang::XMultiComponentFactory>(serviceManager, "load");
    const auto context = m_session.RemoteContext();
    if (!context.is()) throw OfficeError(QStringLiteral("The office is not connected."));
    if (!m_importFilters || m_importFilters->context != context) {
      m_importFilters = std::make_unique<ImportFilters>();
      m_importFilters->context = context;
    }
    Properties descriptor;
    ImportFilter filter;
    try {
      filter = ImportFilterFor(*m_importFilters, factory, context, url, props, descriptor);
    } catch (const css::lang::DisposedException&) {
      throw;
    } catch (const uno::Exception&) {
      m_session.CountLoad();
      throw OfficeError(QStringLiteral("The office could not open %1.").arg(url));
    }
    if (filter.name.isEmpty()) {
      m_session.CountLoad();
      throw OfficeError(
          QStringLiteral("The office could not open %1: it knows no format for it.").arg(url));
    }
    if (!filter.documentService.equalsAscii(kSpreadsheetService)) {
      m_session.CountLoad();
      throw OfficeError(QStringLiteral("The office could not open %1: it is no spreadsheet (the "
                                       "office takes it for \"%2\").")
                            .arg(url, FromOu(filter.type)));
    }
    Reference<css::frame::XLoadable> document(
        factory->createInstanceWithContext(filter.documentService, context), uno::UNO_QUERY_THROW);

    // The load gets what the detection found (the stream it opened, say), as a load into a
    // frame does; the filter, and our own properties, come last and win.
    std::vector<PropertyValue> named = {{QStringLiteral("URL"), url},
                                        {QStringLiteral("FilterName"), FromOu(filter.name)}};
    // A template opens as a new document made from it, as it does in a frame.
    if (filter.isTemplate) named.push_back({QStringLiteral("AsTemplate"), true});
    named.insert(named.end(), props.begin(), props.end());
    std::vector<css::beans::PropertyValue> arguments;
    for (const auto& found : std::as_const(descriptor)) {
      const bool overridden = std::any_of(named.begin(), named.end(), [&](const PropertyValue& p) {
        return ToOu(p.name) == found.Name;
      });
      if (!overridden) arguments.push_back(found);
    }
    for (const auto& property : ToSequence(named)) arguments.push_back(property);
    m_session.CountLoad();
    try {
      document->load(Properties(arguments.data(), static_cast<sal_Int32>(arguments.size())));
    } catch (const css::lang::DisposedException&) {
      throw;
    } catch (const uno::Exception&) {
      // The model that could not load goes, or the office keeps it for as long as it runs.
      try {
        Reference<css::util::XCloseable>(document, uno::UNO_QUERY_THROW)->close(true);
      } catch (const uno::Exception&) {
        // Only memory of an office that is restarted anyway.
      }
      // What the office says is where in its sources it failed; the same words as a load
      // into a frame that returns no document tell the user more.
      throw LoadRefused(QStringLiteral("The office could not open %1.").arg(url));
    }
    return UnoDocument::Track(document, m_session.Documents(), path);
  });
}

}  // namespace tessaly
