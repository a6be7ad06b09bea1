#include "office/DocumentRules.h"

#include <zip.h>

#include <algorithm>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/document/XTypeDetection.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <cstdio>
#include <cstring>
#include <map>

#include "office/PreparedLoad.h"
#include "office/RefusalReason.h"
#include "office/UnoSession.h"
#include "office/UnoValues.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "platform/PathText.h"

namespace tessaly {

namespace uno = css::uno;
using uno::Reference;

namespace {

using Properties = uno::Sequence<css::beans::PropertyValue>;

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

bool Given(const std::vector<PropertyValue>& properties, const char* name) {
  return std::any_of(properties.begin(), properties.end(),
                     [&](const PropertyValue& p) { return p.name == QLatin1String(name); });
}

const char* const kSpreadsheetService = "com.sun.star.sheet.SpreadsheetDocument";

// Whether the file is a document package (OpenDocument, or the older office XML format)
// whose content.xml is missing or empty: the office loads such a package as an empty
// document, which would pass an empty table off as the file's content. A file that is no
// such package, or is damaged, is left to the office to judge.
bool PackageWithoutContent(const QString& path) {
  const QByteArray native = NativePath::Encode(path);
  char magic[4] = {};
  if (FILE* file = std::fopen(native.constData(), "rb")) {
    const size_t read = std::fread(magic, 1, sizeof magic, file);
    std::fclose(file);
    if (read != sizeof magic || std::memcmp(magic, "PK\x03\x04", 4) != 0) return false;
  } else {
    return false;
  }
  int error = 0;
  zip_t* package = zip_open(native.constData(), ZIP_RDONLY, &error);
  if (!package) return false;
  const bool document = zip_name_locate(package, "mimetype", 0) >= 0 ||
                        zip_name_locate(package, "META-INF/manifest.xml", 0) >= 0;
  zip_stat_t content;
  zip_stat_init(&content);
  const bool hasContent = zip_stat(package, "content.xml", 0, &content) == 0 &&
                          (content.valid & ZIP_STAT_SIZE) && content.size > 0;
  zip_discard(package);
  return document && !hasContent;
}

}  // namespace

struct DocumentRules::ImportFilters {
  // The office these were asked of: a new office needs them asked again.
  Reference<uno::XComponentContext> context;
  Reference<css::lang::XMultiComponentFactory> serviceManager;
  Reference<css::document::XTypeDetection> typeDetection;
  Reference<css::container::XNameAccess> filters;
  std::map<rtl::OUString, ImportFilter> known;

  // The import filter for the file at `url`, chosen from its content as a load into a
  // frame chooses it; an empty name when the office knows no format for it. `descriptor`
  // receives the load's properties with what the detection added, for the load.
  // `asks`: the office may ask the user, as a load into a visible frame does (whether to
  // repair a damaged package, say); else a damaged package is no format it knows.
  ImportFilter Detect(const QString& url, const std::vector<PropertyValue>& properties, bool asks,
                      Properties& descriptor);
};

ImportFilter DocumentRules::ImportFilters::Detect(const QString& url,
                                                  const std::vector<PropertyValue>& properties,
                                                  bool asks, Properties& descriptor) {
  ImportFilters& lookup = *this;
  if (!lookup.typeDetection.is()) {
    lookup.typeDetection.set(lookup.serviceManager->createInstanceWithContext(
                                 "com.sun.star.document.TypeDetection", context),
                             uno::UNO_QUERY_THROW);
    lookup.filters.set(lookup.serviceManager->createInstanceWithContext(
                           "com.sun.star.document.FilterFactory", context),
                       uno::UNO_QUERY_THROW);
  }
  // Deep detection reads the file: the content decides, not the name. It opens the file as
  // the load will (read-only: no lock check, no handle that could write), and the load then
  // reads the stream it opened.
  descriptor = ToSequence(properties);
  descriptor.realloc(descriptor.getLength() + 1);
  descriptor.getArray()[descriptor.getLength() - 1] = css::beans::PropertyValue(
      "URL", 0, uno::Any(ToOu(url)), css::beans::PropertyState_DIRECT_VALUE);
  if (asks && !Given(properties, "InteractionHandler")) {
    descriptor.realloc(descriptor.getLength() + 1);
    descriptor.getArray()[descriptor.getLength() - 1] =
        css::beans::PropertyValue("InteractionHandler", 0,
                                  uno::Any(lookup.serviceManager->createInstanceWithContext(
                                      "com.sun.star.task.InteractionHandler", context)),
                                  css::beans::PropertyState_DIRECT_VALUE);
  }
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

DocumentRules::DocumentRules(UnoSession& session) : m_session(session) {}

DocumentRules::~DocumentRules() = default;

std::vector<PropertyValue> DocumentRules::WithRules(std::vector<PropertyValue> properties,
                                                    Frame frame, bool headless) {
  // A headless office aborts when a document is loaded into a visible frame.
  if (frame == Frame::Framed && headless && !Given(properties, "Hidden")) {
    properties.push_back({QStringLiteral("Hidden"), true});
  }
  // A document being converted runs none of its macros and fetches none of its links.
  if (!Given(properties, "MacroExecutionMode")) {
    properties.push_back(
        {QStringLiteral("MacroExecutionMode"),
         QVariant::fromValue<qint16>(css::document::MacroExecMode::NEVER_EXECUTE)});
  }
  if (!Given(properties, "UpdateDocMode")) {
    properties.push_back({QStringLiteral("UpdateDocMode"),
                          QVariant::fromValue<qint16>(css::document::UpdateDocMode::NO_UPDATE)});
  }
  return properties;
}

QString DocumentRules::Shown(const QString& url) {
  const QString path = NativePath::FromFileUrl(url);
  return path.isEmpty() ? url : path;
}

QString DocumentRules::CouldNotOpen(const QString& url, const QString& reason) {
  return reason.isEmpty()
             ? QStringLiteral("The office could not open %1.").arg(Shown(url))
             : QStringLiteral("The office could not open %1: %2.").arg(Shown(url), reason);
}

void DocumentRules::CheckFile(const QString& url) {
  // The path with the bytes of its name, which need not be UTF-8.
  const QString path = NativePath::FromFileUrl(url);
  if (path.isEmpty()) return;
  if (!FileSystem::PathExists(path)) {
    throw OfficeError(CouldNotOpen(url, QStringLiteral("the file does not exist")));
  }
  // Told before anything opens it: the office would wait for ever on a FIFO's writer.
  if (const QString why = FileSystem::WhyNoFileToRead(path); !why.isEmpty()) {
    throw OfficeError(CouldNotOpen(url, why));
  }
  // The office opens a file of zero bytes as a new, empty document of the kind its name
  // suggests; converted, that would pass an empty table off as the file's content.
  if (FileSystem::FileSize(path) == 0) {
    throw OfficeError(CouldNotOpen(url, QStringLiteral("the file is empty")));
  }
  if (PackageWithoutContent(path)) {
    throw OfficeError(CouldNotOpen(url, QStringLiteral("it holds no content (its package has no "
                                                       "content.xml, or an empty one)")));
  }
  const QString otherKind = RefusalReason::OtherKind(path);
  if (!otherKind.isEmpty()) throw OfficeError(CouldNotOpen(url, otherKind));
}

PreparedLoad DocumentRules::Prepare(const QString& url,
                                    const std::vector<PropertyValue>& properties, Frame frame,
                                    const char* what) {
  const QString path = NativePath::FromFileUrl(url);
  QString name = url;
  CheckFile(url);
  if (!path.isEmpty()) {
    name = FileNameOf(path);
    m_session.RemoveAbandonedLock(path);
  }

  PreparedLoad load;
  load.properties = WithRules(properties, frame, m_session.Headless());
  // A load into a visible frame lets the office ask its questions, the first of them while
  // the file is looked at (whether to repair it), so that the user's answer decides.
  const bool asks =
      frame == Frame::Framed && !m_session.Headless() &&
      !std::any_of(load.properties.begin(), load.properties.end(), [](const PropertyValue& p) {
        return p.name == QLatin1String("Hidden") && p.value.toBool();
      });
  load.filter = m_session.Watched(name, what, [&] {
    try {
      const auto context = m_session.RemoteContext();
      if (!m_importFilters || m_importFilters->context != context) {
        m_importFilters = std::make_unique<ImportFilters>();
        m_importFilters->context = context;
        m_importFilters->serviceManager = m_session.ServiceManager();
      }
      return m_importFilters->Detect(url, load.properties, asks, load.detected);
    } catch (const css::lang::DisposedException&) {
      throw;
    } catch (const uno::Exception& e) {
      m_session.CountLoad();
      throw OfficeError(
          CouldNotOpen(url, path.isEmpty() ? QString() : RefusalReason::PackageFault(path)),
          FromOu(e.Message).trimmed());
    }
  });
  if (load.filter.name.isEmpty()) {
    m_session.CountLoad();
    const QString fault = path.isEmpty() ? QString() : RefusalReason::PackageFault(path);
    throw OfficeError(
        CouldNotOpen(url, fault.isEmpty() ? QStringLiteral("it knows no format for it") : fault));
  }
  // A repair the user agreed to while the file was looked at is not asked for again.
  if (asks && ValueOf<bool>(load.detected, "RepairPackage")) {
    load.properties.push_back({QStringLiteral("RepairPackage"), true});
  }
  if (!load.filter.documentService.equalsAscii(kSpreadsheetService)) {
    m_session.CountLoad();
    throw OfficeError(
        CouldNotOpen(url, QStringLiteral("it is no spreadsheet (the office takes it for \"%1\")")
                              .arg(FromOu(load.filter.type))));
  }
  return load;
}

}  // namespace tessaly
