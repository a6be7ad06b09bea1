/*
 * Tracks the highest VmPeak of one process, read from /proc/<pid>/status. Start takes a first
 * reading, then starts a thread that samples every 100 ms and keeps the largest value in an
 * atomic. PeakKib takes one more reading on the caller's thread. Stop wakes and joins that thread,
 * and Start calls Stop first, so one follower runs at a time.
 */
#include "office/AddressSpaceWatch.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace tessaly {

namespace {

// At 75 MB a second, the quickest growth seen, a tenth of a second misses little.
constexpr auto kInterval = std::chrono::milliseconds(100);

// Returns the number after the first line starting with `field`, e.g. "VmRSS:   2048 kB" gives
// 2048. It returns 0 when the pid is not positive, the file cannot be opened or no line matches.
long long ReadStatusKib(pid_t pid, const char* field) {
  if (pid <= 0) return 0;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  std::FILE* status = std::fopen(path, "r");
  if (!status) return 0;
  const size_t length = std::strlen(field);
  long long kib = 0;
  char line[256];
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, field, length) == 0) {
      kib = std::strtoll(line + length, nullptr, 10);
      break;
    }
  }
  std::fclose(status);
  return kib;
}

}  // namespace

AddressSpaceWatch::~AddressSpaceWatch() { Stop(); }

long long AddressSpaceWatch::ReadPeakKib(pid_t pid) { return ReadStatusKib(pid, "VmPeak:"); }

long long AddressSpaceWatch::ReadResidentKib(pid_t pid) { return ReadStatusKib(pid, "VmRSS:"); }

void AddressSpaceWatch::Start(pid_t pid) {
  Stop();
  m_peakKib = ReadPeakKib(pid);
  m_pid = pid;
  m_stopping = false;
  m_thread = std::thread([this, pid] { Follow(pid); });
}

void AddressSpaceWatch::Stop() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_stopped.notify_all();
  if (m_thread.joinable()) m_thread.join();
  m_pid = 0;
}

long long AddressSpaceWatch::PeakKib() {
  const long long now = ReadPeakKib(m_pid.load());
  long long seen = m_peakKib.load();
  // The stored peak is raised only when the new reading is larger; a failed exchange reloads
  // `seen`, so a larger value stored meanwhile by the follower is kept.
  while (now > seen && !m_peakKib.compare_exchange_weak(seen, now)) {
  }
  return m_peakKib.load();
}

void AddressSpaceWatch::Follow(pid_t pid) {
  std::unique_lock lock(m_mutex);
  while (!m_stopped.wait_for(lock, kInterval, [this] { return m_stopping; })) {
    const long long now = ReadPeakKib(pid);
    if (now == 0) continue;  // gone, or not yet reaped: the last figure stays
    long long seen = m_peakKib.load();
    while (now > seen && !m_peakKib.compare_exchange_weak(seen, now)) {
    }
  }
}

}  // namespace tessaly
