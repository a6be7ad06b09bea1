#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace tessaly {

/// Answers the dialogs of a visible office from outside, as its user would: a dialog
/// gets focus, the text `typed` (when not empty) and the key `key` (xdotool's key names)
/// from xdotool once it has been up for `firstDelay` (the first one since the start or
/// Clear) or `laterDelay` (the others). Works on the display of DISPLAY; stops with the
/// object.
class DialogAnswerer {
 public:
  DialogAnswerer(std::function<qint64()> officePid, std::chrono::milliseconds firstDelay,
                 std::chrono::milliseconds laterDelay = std::chrono::seconds(1),
                 QString key = QStringLiteral("Escape"), QString typed = {});
  ~DialogAnswerer();
  DialogAnswerer(const DialogAnswerer&) = delete;
  DialogAnswerer& operator=(const DialogAnswerer&) = delete;

  /// Titles of the dialogs answered since the start or Clear, in order.
  QStringList Answered() const;
  void Clear();

 private:
  void Run();

  std::function<qint64()> m_officePid;
  std::chrono::milliseconds m_firstDelay;
  std::chrono::milliseconds m_laterDelay;
  QString m_key;
  QString m_typed;
  mutable std::mutex m_mutex;
  QStringList m_answered;
  std::atomic<bool> m_stopping{false};
  std::thread m_thread;
};

}  // namespace tessaly
