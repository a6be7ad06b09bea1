#pragma once

#include <QString>
#include <mutex>

namespace tessaly {

/// The private folders of the requests: a folder of the server's own (0700) under the
/// temporary folder, and in it one folder (0700) for each request, which the request's
/// document and results live in and which goes with them.
class RequestFolders {
 public:
  RequestFolders() = default;
  ~RequestFolders();
  RequestFolders(const RequestFolders&) = delete;
  RequestFolders& operator=(const RequestFolders&) = delete;

  /// Makes the server's folder under `parent` (default: TMPDIR, else /tmp). Returns false
  /// and sets `error` when it cannot.
  bool Open(QString* error, const QString& parent = {});
  /// A new, empty folder of a request; empty when it cannot be made.
  QString Make();
  /// Removes a request's folder with everything in it.
  static void Remove(const QString& folder);
  /// Removes the server's folder and every request's folder left in it.
  void RemoveAll();
  QString Root() const { return m_root; }

 private:
  std::mutex m_mutex;
  QString m_root;
};

}  // namespace tessaly
