#pragma once

#include <memory>
#include <vector>

#include "office/OfficeTypes.h"

namespace tessaly {

class UnoSession;
struct PreparedLoad;

/// What every document we hand to an office may and may not do, for a load into a frame
/// and a load without one alike. A file that is missing or empty, or a package without
/// content, is refused before the office sees it; so is a file that the office's type
/// detection takes for no spreadsheet (else the office would open it in another of its
/// programs, with boxes of its own about it). Every load runs no macros and fetches no
/// links, and a load into a frame is hidden when the office has no display. A lock file
/// that an office of ours left beside the source is cleared.
class DocumentRules {
 public:
  explicit DocumentRules(UnoSession& session);
  ~DocumentRules();
  DocumentRules(const DocumentRules&) = delete;
  DocumentRules& operator=(const DocumentRules&) = delete;

  enum class Frame { Framed, Frameless };

  /// The caller's load properties with the rules' own added (a property the caller gives
  /// is kept as given).
  static std::vector<PropertyValue> WithRules(std::vector<PropertyValue> properties, Frame frame,
                                              bool headless);
  /// Raises OfficeError for a local file that may not be loaded, whatever the office would
  /// make of it: missing, no regular file (a FIFO, a device: never opened), unreadable,
  /// empty, a package without content, or a file of another kind (a PDF, a picture).
  static void CheckFile(const QString& url);

  /// "The office could not open PATH: REASON.", the path as the user named it (not its
  /// URL); without a reason, only that it could not.
  static QString CouldNotOpen(const QString& url, const QString& reason = {});
  /// The path of a local file's URL, the URL itself for anything else.
  static QString Shown(const QString& url);

  /// Checks the file at `url` and the office's view of it, as the watched call `what`, and
  /// clears an abandoned lock beside it; raises OfficeError for a file that may not be
  /// loaded.
  PreparedLoad Prepare(const QString& url, const std::vector<PropertyValue>& properties,
                       Frame frame, const char* what);

 private:
  struct ImportFilters;

  UnoSession& m_session;
  std::unique_ptr<ImportFilters> m_importFilters;
};

}  // namespace tessaly
