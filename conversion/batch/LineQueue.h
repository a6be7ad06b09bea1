#pragma once

#include <QString>
#include <QStringList>
#include <mutex>
#include <utility>

namespace tessaly {

/// Lines handed over from the worker threads to the thread that shows them.
class LineQueue {
 public:
  void Post(const QString& line) {
    std::lock_guard lock(m_mutex);
    m_lines << line;
  }
  QStringList Take() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_lines, {});
  }

 private:
  std::mutex m_mutex;
  QStringList m_lines;
};

}  // namespace tessaly
