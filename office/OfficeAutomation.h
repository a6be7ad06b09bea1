#pragma once

#include <QString>
#include <QVariant>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tessaly {

/// Raised by every office call that fails. what() holds UTF-8 text a user can read.
class OfficeError : public std::runtime_error {
 public:
  explicit OfficeError(const QString& description)
      : std::runtime_error(description.toStdString()) {}
  QString Description() const { return QString::fromUtf8(what()); }
};

/// An object living in the office, as the automation layer hands it out.
class OfficeObject {
 public:
  virtual ~OfficeObject() = default;
};
using OfficeRef = std::shared_ptr<OfficeObject>;

/// The office's "com.sun.star.beans.PropertyValue" record, of which only the name and value are
/// used.
struct PropertyValue {
  QString name;
  QVariant value;
  friend bool operator==(const PropertyValue&, const PropertyValue&) = default;
};

/// One sheet of a loaded spreadsheet document, in the document's order.
struct SheetInfo {
  QString name;
  /// False for sheets the user hid; the HTML export leaves those out.
  bool visible = true;
  friend bool operator==(const SheetInfo&, const SheetInfo&) = default;
};

/// The late-bound automation calls the conversion makes, one method per call.
/// Callers never pass an empty target object (they fail before calling);
/// arguments may be empty. Every failure is raised as OfficeError.
class OfficeAutomation {
 public:
  virtual ~OfficeAutomation() = default;

  /// Reaches the office's service manager, starting an office when none of ours runs.
  virtual OfficeRef CreateServiceManager() = 0;
  virtual OfficeRef CreateInstance(const OfficeRef& serviceManager, const QString& serviceName) = 0;
  /// An empty record of the named structure type.
  virtual PropertyValue BridgeGetStruct(const OfficeRef& serviceManager,
                                        const QString& typeName) = 0;
  virtual OfficeRef LoadComponentFromUrl(const OfficeRef& desktop, const QString& url,
                                         const QString& targetFrame, qint16 searchFlags,
                                         const std::vector<PropertyValue>& loadProperties) = 0;
  /// Loads the spreadsheet at `url` into a document model of its own that has no frame and
  /// no window, with the import filter the office's type detection picks from the file's
  /// content, whatever its name; the document is closed with Close. Raises OfficeError when
  /// the file is no spreadsheet the office can read.
  virtual OfficeRef LoadFrameless(const OfficeRef& serviceManager, const QString& url,
                                  const std::vector<PropertyValue>& loadProperties) = 0;
  virtual OfficeRef GetCurrentController(const OfficeRef& document) = 0;
  virtual OfficeRef GetFrame(const OfficeRef& controller) = 0;
  /// Returns whether the office reports the dispatch as successful.
  virtual bool ExecuteDispatch(const OfficeRef& dispatcher, const OfficeRef& frame,
                               const QString& command, const QString& targetFrame,
                               qint16 searchFlags, const std::vector<PropertyValue>& arguments) = 0;
  virtual void Close(const OfficeRef& document, bool deliverOwnership) = 0;
  /// Writes the document to `url` through the filter its properties name, leaving the
  /// document loaded as it was. Raises OfficeError when nothing could be written.
  virtual void StoreToUrl(const OfficeRef& document, const QString& url,
                          const std::vector<PropertyValue>& properties) = 0;
  /// The sheets of a loaded spreadsheet document, however it was loaded.
  virtual std::vector<SheetInfo> ListSheets(const OfficeRef& document) = 0;
  /// Calculates the formulas of a loaded document that wait for it, then stops automatic
  /// calculation: every formula keeps the result it has now, also when a sheet it reads
  /// is removed. Works on a document loaded read-only.
  virtual void FreezeCalculation(const OfficeRef& document) = 0;
  /// Removes a sheet from a loaded document (also from one loaded read-only); only the
  /// loaded copy changes. The office refuses to remove the last sheet.
  virtual void RemoveSheet(const OfficeRef& document, const QString& sheetName) = 0;
};

}  // namespace tessaly
