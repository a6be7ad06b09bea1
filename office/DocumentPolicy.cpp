/*
 * Wraps another OfficeAutomation and applies load rules before handing calls on. Both load calls
 * pass their URL through PrepareLoad. PrepareLoad adds the macro and link properties the caller
 * left out, refuses a missing or empty local file with an OfficeError, and then runs the
 * beforeLoad hook with the file's path. LoadComponentFromUrl also adds Hidden when the rules say
 * headless. Every other method forwards its arguments unchanged. The wrapped office is held by
 * reference, so it must outlive this object.
 */
#include "office/DocumentPolicy.h"

#include <algorithm>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>

#include "platform/FileSystem.h"
#include "platform/NativePath.h"

namespace tessaly {

DocumentPolicy::DocumentPolicy(OfficeAutomation& office, Rules rules)
    : m_office(office), m_rules(std::move(rules)) {}

// `props` is taken by value and returned with additions. A property the caller already set is
// never replaced; e.g. a caller's MacroExecutionMode stays as given.
std::vector<PropertyValue> DocumentPolicy::PrepareLoad(const QString& url,
                                                       std::vector<PropertyValue> props) const {
  // Compares names only; the values of the properties are not looked at.
  const auto given = [&](const char* name) {
    return std::any_of(props.begin(), props.end(),
                       [&](const PropertyValue& p) { return p.name == QLatin1String(name); });
  };
  // A document being converted runs none of its macros and fetches none of its links.
  if (!given("MacroExecutionMode")) {
    props.push_back({QStringLiteral("MacroExecutionMode"),
                     QVariant::fromValue<qint16>(css::document::MacroExecMode::NEVER_EXECUTE)});
  }
  if (!given("UpdateDocMode")) {
    props.push_back({QStringLiteral("UpdateDocMode"),
                     QVariant::fromValue<qint16>(css::document::UpdateDocMode::NO_UPDATE)});
  }
  // The office opens a file of zero bytes as a new, empty document of the kind its name
  // suggests; converted, that would pass an empty table off as the file's content.
  const QString path = NativePath::FromFileUrl(url);
  // When the URL yields no path, the file checks and the hook are skipped and only the added
  // properties apply.
  if (!path.isEmpty()) {
    // Existence is tested before size, so a missing file gets its own message rather than one
    // about its size.
    if (!FileSystem::PathExists(path)) {
      throw OfficeError(
          QStringLiteral("The office could not open %1: the file does not exist.").arg(url));
    }
    if (FileSystem::FileSize(path) == 0) {
      throw OfficeError(
          QStringLiteral("The office could not open %1: the file is empty.").arg(url));
    }
    // The hook runs only after both checks pass, just before the office is asked to load.
    if (m_rules.beforeLoad) m_rules.beforeLoad(path);
  }
  return props;
}

OfficeRef DocumentPolicy::LoadComponentFromUrl(const OfficeRef& desktop, const QString& url,
                                               const QString& targetFrame, qint16 searchFlags,
                                               const std::vector<PropertyValue>& loadProperties) {
  std::vector<PropertyValue> props = loadProperties;
  // A Hidden the caller gave, true or false, is left as it is.
  const bool hidden = std::any_of(props.begin(), props.end(), [](const PropertyValue& p) {
    return p.name == QLatin1String("Hidden");
  });
  if (m_rules.headless && !hidden) props.push_back({QStringLiteral("Hidden"), true});
  // Runs after Hidden is added; a refusal throws here, before the wrapped office is called, so
  // nothing is loaded.
  props = PrepareLoad(url, std::move(props));
  return m_office.LoadComponentFromUrl(desktop, url, targetFrame, searchFlags, props);
}

// Only the rules of PrepareLoad apply here; Hidden is never added.
OfficeRef DocumentPolicy::LoadFrameless(const OfficeRef& serviceManager, const QString& url,
                                        const std::vector<PropertyValue>& loadProperties) {
  // No frame, so nothing to hide.
  return m_office.LoadFrameless(serviceManager, url, PrepareLoad(url, loadProperties));
}

// This and each call below go straight to the wrapped office with their arguments unchanged.
std::vector<SheetInfo> DocumentPolicy::ListSheets(const OfficeRef& document) {
  return m_office.ListSheets(document);
}

void DocumentPolicy::FreezeCalculation(const OfficeRef& document) {
  m_office.FreezeCalculation(document);
}

void DocumentPolicy::RemoveSheet(const OfficeRef& document, const QString& sheetName) {
  m_office.RemoveSheet(document, sheetName);
}

OfficeRef DocumentPolicy::CreateServiceManager() { return m_office.CreateServiceManager(); }

OfficeRef DocumentPolicy::CreateInstance(const OfficeRef& serviceManager,
                                         const QString& serviceName) {
  return m_office.CreateInstance(serviceManager, serviceName);
}

PropertyValue DocumentPolicy::BridgeGetStruct(const OfficeRef& serviceManager,
                                              const QString& typeName) {
  return m_office.BridgeGetStruct(serviceManager, typeName);
}

OfficeRef DocumentPolicy::GetCurrentController(const OfficeRef& document) {
  return m_office.GetCurrentController(document);
}

OfficeRef DocumentPolicy::GetFrame(const OfficeRef& controller) {
  return m_office.GetFrame(controller);
}

bool DocumentPolicy::ExecuteDispatch(const OfficeRef& dispatcher, const OfficeRef& frame,
                                     const QString& command, const QString& targetFrame,
                                     qint16 searchFlags,
                                     const std::vector<PropertyValue>& arguments) {
  return m_office.ExecuteDispatch(dispatcher, frame, command, targetFrame, searchFlags, arguments);
}

void DocumentPolicy::Close(const OfficeRef& document, bool deliverOwnership) {
  m_office.Close(document, deliverOwnership);
}

void DocumentPolicy::StoreToUrl(const OfficeRef& document, const QString& url,
                                const std::vector<PropertyValue>& properties) {
  m_office.StoreToUrl(document, url, properties);
}

}  // namespace tessaly
