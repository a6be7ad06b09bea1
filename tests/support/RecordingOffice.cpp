/*
 * Imitates the office interfaces for tests. Each call method appends its call, with argument
 * values and types, to `calls`. It then raises OfficeError when its name is in `failing`, and
 * otherwise returns a fresh NamedObject called "kind#n". Loads copy `sheets` into the loaded copy
 * that ListSheets and ShowSheets work on. The save methods write small files at their target URLs
 * unless the save flags say otherwise.
 */
#include "tests/support/RecordingOffice.h"

#include <QFile>
#include <QUrl>
#include <algorithm>

#include "office/DocumentRules.h"

namespace tessaly {

namespace {

// Carries only a name; NameOf recovers it through dynamic_cast.
struct NamedObject : OfficeObject {
  explicit NamedObject(QString n) : name(std::move(n)) {}
  QString name;
};

QString Quote(const QString& text) {
  // Text in quotes with a :QString tag, matching Describe's output for strings.
  return QLatin1Char('"') + text + QStringLiteral("\":QString");
}

QString Describe(const QVariant& value) {
  // Value text plus its type name: QVariant(true) gives "true":bool.
  return QLatin1Char('"') + value.toString() + QStringLiteral("\":") +
         QString::fromLatin1(value.typeName());
}

QString DescribeProperties(const std::vector<PropertyValue>& props) {
  QStringList parts;
  // For example [Hidden="true":bool].
  for (const auto& p : props) parts << QStringLiteral("%1=%2").arg(p.name, Describe(p.value));
  return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

}  // namespace

QString NameOf(const OfficeRef& object) {
  auto* named = dynamic_cast<NamedObject*>(object.get());
  // Null or foreign objects print as "Nothing".
  return named ? named->name : QStringLiteral("Nothing");
}

OfficeRef RecordingOffice::Make(const QString& kind) {
  // One counter for every kind, so names run ServiceManager#1, Desktop#2 and so on.
  return std::make_shared<NamedObject>(QStringLiteral("%1#%2").arg(kind).arg(++m_next));
}

void RecordingOffice::Record(const QString& call) { calls << call; }

void RecordingOffice::MaybeFail(const QString& method) {
  // Callers record first, so a failing call still shows in `calls`.
  if (failing.contains(method)) throw OfficeError(method + QStringLiteral(" failed"));
}

void RecordingOffice::Start() {
  // Counted before the failure check, so a failed start is still counted, but the office is only
  // marked running when it succeeds.
  ++starts;
  MaybeFail(QStringLiteral("Start"));
  m_running = true;
  dueForRestart = false;
}

OfficeRef RecordingOffice::CreateServiceManager() {
  Record(QStringLiteral("CreateServiceManager()"));
  MaybeFail(QStringLiteral("CreateServiceManager"));
  return Make(QStringLiteral("ServiceManager"));
}

OfficeRef RecordingOffice::CreateInstance(const OfficeRef& serviceManager,
                                          const QString& serviceName) {
  Record(QStringLiteral("CreateInstance(%1, %2)").arg(NameOf(serviceManager), Quote(serviceName)));
  MaybeFail(QStringLiteral("CreateInstance"));
  // Last dotted part: com.sun.star.frame.Desktop gives Desktop.
  return Make(serviceName.section(QLatin1Char('.'), -1));
}

PropertyValue RecordingOffice::BridgeGetStruct(const OfficeRef& serviceManager,
                                               const QString& typeName) {
  Record(QStringLiteral("BridgeGetStruct(%1, %2)").arg(NameOf(serviceManager), Quote(typeName)));
  MaybeFail(QStringLiteral("BridgeGetStruct"));
  return {};
}

OfficeRef RecordingOffice::LoadComponentFromUrl(const OfficeRef& desktop, const QString& url,
                                                const QString& targetFrame, qint16 searchFlags,
                                                const std::vector<PropertyValue>& given) {
  // Runs before the call is recorded.
  if (documentRules) DocumentRules::CheckFile(url);
  // The recorded properties are those after the rules, as the real load would receive them.
  const auto loadProperties =
      documentRules ? DocumentRules::WithRules(given, DocumentRules::Frame::Framed, Headless())
                    : given;
  Record(QStringLiteral("LoadComponentFromUrl(%1, %2, %3, %4:qint16, %5)")
             .arg(NameOf(desktop), Quote(url), Quote(targetFrame))
             .arg(searchFlags)
             .arg(DescribeProperties(loadProperties)));
  MaybeFail(QStringLiteral("LoadComponentFromUrl"));
  // A fresh copy on each load, so ShowSheets never changes `sheets` and each load starts from it.
  m_loadedSheets = sheets;
  return Make(QStringLiteral("Document"));
}

OfficeRef RecordingOffice::LoadFrameless(const QString& url,
                                         const std::vector<PropertyValue>& given) {
  if (documentRules) DocumentRules::CheckFile(url);
  const auto loadProperties =
      documentRules ? DocumentRules::WithRules(given, DocumentRules::Frame::Frameless, Headless())
                    : given;
  Record(
      QStringLiteral("LoadFrameless(%1, %2)").arg(Quote(url), DescribeProperties(loadProperties)));
  MaybeFail(QStringLiteral("LoadFrameless"));
  m_loadedSheets = sheets;
  return Make(QStringLiteral("Document"));
}

OfficeRef RecordingOffice::GetCurrentController(const OfficeRef& document) {
  Record(QStringLiteral("GetCurrentController(%1)").arg(NameOf(document)));
  MaybeFail(QStringLiteral("GetCurrentController"));
  return Make(QStringLiteral("Controller"));
}

OfficeRef RecordingOffice::GetFrame(const OfficeRef& controller) {
  Record(QStringLiteral("GetFrame(%1)").arg(NameOf(controller)));
  MaybeFail(QStringLiteral("GetFrame"));
  return Make(QStringLiteral("Frame"));
}

bool RecordingOffice::ExecuteDispatch(const OfficeRef& dispatcher, const OfficeRef& frame,
                                      const QString& command, const QString& targetFrame,
                                      qint16 searchFlags,
                                      const std::vector<PropertyValue>& arguments) {
  Record(QStringLiteral("ExecuteDispatch(%1, %2, %3, %4, %5:qint16, %6)")
             .arg(NameOf(dispatcher), NameOf(frame), Quote(command), Quote(targetFrame))
             .arg(searchFlags)
             .arg(DescribeProperties(arguments)));
  MaybeFail(QStringLiteral("ExecuteDispatch"));
  // Checked before saveWritesNothing, so failure wins and no file is written.
  if (saveReportsFailure) return false;
  if (!saveWritesNothing) {
    for (const auto& p : arguments) {
      // Every URL argument gets a small file at its local path.
      if (p.name == QLatin1String("URL")) {
        QFile out(QUrl(p.value.toString()).toLocalFile());
        if (out.open(QIODevice::WriteOnly)) out.write("<html></html>\n");
      }
    }
  }
  return true;
}

void RecordingOffice::Close(const OfficeRef& document, bool deliverOwnership) {
  Record(QStringLiteral("Close(%1, %2:bool)")
             .arg(NameOf(document),
                  deliverOwnership ? QStringLiteral("true") : QStringLiteral("false")));
  MaybeFail(QStringLiteral("Close"));
}

// Recorded as Close(doc, true).
void RecordingOffice::Close(const OfficeRef& document) { Close(document, true); }

void RecordingOffice::StoreToUrl(const OfficeRef& document, const QString& url,
                                 const std::vector<PropertyValue>& properties) {
  Record(QStringLiteral("StoreToUrl(%1, %2, %3)")
             .arg(NameOf(document), Quote(url), DescribeProperties(properties)));
  MaybeFail(QStringLiteral("StoreToUrl"));
  // The office raises when a store fails, unlike the dispatch.
  if (saveReportsFailure) throw OfficeError(QStringLiteral("StoreToUrl failed"));
  if (!saveWritesNothing) {
    QFile out(QUrl(url).toLocalFile());
    if (out.open(QIODevice::WriteOnly)) out.write("<html><body>\n</body></html>\n");
  }
}

std::vector<SheetInfo> RecordingOffice::ListSheets(const OfficeRef& document) {
  Record(QStringLiteral("ListSheets(%1)").arg(NameOf(document)));
  MaybeFail(QStringLiteral("ListSheets"));
  // Empty until a document is loaded.
  return m_loadedSheets;
}

void RecordingOffice::ShowSheets(const OfficeRef& document, const QStringList& shown,
                                 const QStringList& hidden) {
  const auto quoted = [](const QStringList& names) {
    QStringList parts;
    for (const QString& name : names) parts << Quote(name);
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
  };
  Record(QStringLiteral("ShowSheets(%1, %2, %3)")
             .arg(NameOf(document), quoted(shown), quoted(hidden)));
  MaybeFail(QStringLiteral("ShowSheets"));
  // Shown names are applied before hidden ones, so a name in both ends hidden; an unknown name
  // raises but keeps the changes already made.
  for (const bool show : {true, false}) {
    for (const QString& name : show ? shown : hidden) {
      const auto found = std::find_if(m_loadedSheets.begin(), m_loadedSheets.end(),
                                      [&](const SheetInfo& s) { return s.name == name; });
      if (found == m_loadedSheets.end())
        throw OfficeError(QStringLiteral("ShowSheets: no sheet ") + name);
      found->visible = show;
    }
  }
  // Tested after applying, so the loaded copy keeps every sheet hidden even though this raises.
  if (std::none_of(m_loadedSheets.begin(), m_loadedSheets.end(),
                   [](const SheetInfo& s) { return s.visible; })) {
    throw OfficeError(QStringLiteral("ShowSheets refused to hide every sheet"));
  }
}

int RecordingOffice::KeepPrintRanges(const OfficeRef& document) {
  Record(QStringLiteral("KeepPrintRanges(%1)").arg(NameOf(document)));
  MaybeFail(QStringLiteral("KeepPrintRanges"));
  // Always 0; nothing is kept.
  return 0;
}

int RecordingOffice::MendMergesOverHiddenLines(const OfficeRef& document) {
  Record(QStringLiteral("MendMergesOverHiddenLines(%1)").arg(NameOf(document)));
  MaybeFail(QStringLiteral("MendMergesOverHiddenLines"));
  return 0;
}

std::vector<SheetTable> RecordingOffice::ReadTables(const OfficeRef& document,
                                                    const QStringList& sheets, bool) {
  Record(QStringLiteral("ReadTables(%1, %2)").arg(NameOf(document), sheets.join(u',')));
  MaybeFail(QStringLiteral("ReadTables"));
  // Always an empty list.
  return {};
}

QString RecordingOffice::DocumentLanguage(const OfficeRef& document) {
  Record(QStringLiteral("DocumentLanguage(%1)").arg(NameOf(document)));
  MaybeFail(QStringLiteral("DocumentLanguage"));
  return {};
}

void RecordingOffice::Recalculate(const OfficeRef& document) {
  Record(QStringLiteral("Recalculate(%1)").arg(NameOf(document)));
  MaybeFail(QStringLiteral("Recalculate"));
}

}  // namespace tessaly
