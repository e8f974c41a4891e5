// The cross-process lock that serialises every change of the shared record and marker.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace orlim::signin {

// Test seams of the lock loop; empty in production.
struct LockHooks {
  // Runs after a lock file was judged stale and before it is taken away.
  std::function<void()> before_stale_removal;
};

class DeviceLock {
 public:
  DeviceLock() = default;
  DeviceLock(DeviceLock&& other) noexcept;
  DeviceLock& operator=(DeviceLock&& other) noexcept;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  ~DeviceLock();  // releases when still armed

  const std::string& path() const { return path_; }
  bool armed() const { return fd_ >= 0; }

 private:
  friend Result<std::optional<DeviceLock>> acquire_device_lock(const std::string&, std::chrono::milliseconds,
                                                                const LockHooks&);
  friend void release_device_lock(DeviceLock&);
  std::string path_;
  int fd_ = -1;  // kept open: identifies our file and keeps its time fresh
};

// A held lock; nullopt when another holder kept it past the timeout; an error text when
// the directory or the file cannot be created. While it is held, a heartbeat thread
// renews the file's modification time every 2 s, whatever the holder is busy with.
// A stale file is taken away only when it is still the very file judged stale.
Result<std::optional<DeviceLock>> acquire_device_lock(const std::string& dir, std::chrono::milliseconds timeout,
                                                      const LockHooks& hooks = {});
// Removes the file only when it is still the one this guard created; a second call does nothing.
void release_device_lock(DeviceLock& lock);

// Renews the modification time of every lock this process holds (at most every few
// seconds); the heartbeat does the same on its own.
void keep_device_locks_fresh();

// Staleness rule: older than 20 s by the wall clock; a time in the future is never stale.
bool lock_file_is_stale(std::chrono::system_clock::time_point mtime, std::chrono::system_clock::time_point now);

}  // namespace orlim::signin
