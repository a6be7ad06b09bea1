#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tessaly {

/// Follows the largest address space a process has ever reserved (its VmPeak), from a
/// thread of its own. The figure is read while the process lives: once it has died, the
/// system no longer shows it, and it is what tells a death at the memory cap from another.
class AddressSpaceWatch {
 public:
  AddressSpaceWatch() = default;
  ~AddressSpaceWatch();
  AddressSpaceWatch(const AddressSpaceWatch&) = delete;
  AddressSpaceWatch& operator=(const AddressSpaceWatch&) = delete;

  /// Starts following `pid`, forgetting what an earlier process reached.
  void Start(pid_t pid);
  void Stop();
  /// The largest address space seen, in KiB, read once more now while the process lives.
  long long PeakKib();

  /// VmPeak of `pid` in KiB; 0 when the process is gone (or was never there).
  static long long ReadPeakKib(pid_t pid);
  /// VmRSS of `pid` in KiB (the memory it holds now); 0 when the process is gone.
  static long long ReadResidentKib(pid_t pid);

 private:
  void Follow(pid_t pid);

  std::atomic<long long> m_peakKib{0};
  std::atomic<pid_t> m_pid{0};
  std::mutex m_mutex;
  std::condition_variable m_stopped;
  bool m_stopping = false;
  std::thread m_thread;
};

}  // namespace tessaly
