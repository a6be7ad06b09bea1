#pragma once

#include <QTemporaryDir>

namespace tessaly {

/// A temporary folder for a test that is removed whatever it holds: names that are no
/// UTF-8 and trees deeper than a path may be long, which QTemporaryDir leaves behind.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  bool isValid() const { return m_dir.isValid(); }
  QString path() const { return m_dir.path(); }
  QString filePath(const QString& name) const { return m_dir.filePath(name); }

 private:
  QTemporaryDir m_dir;
};

}  // namespace tessaly
