#include "shared-signin/src/device_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/os_error.hpp"
#include "shared-signin/src/signin_dir_access.hpp"

namespace orlim::signin {
namespace {

constexpr const char* kLockName = "device.lock";
constexpr auto kStaleAfter = std::chrono::seconds(20);
constexpr auto kRetryPause = std::chrono::milliseconds(40);
constexpr auto kRefreshEvery = std::chrono::seconds(2);

// Descriptors of the lock files this process holds, for keep_device_locks_fresh.
struct HeldLock {
  int fd;
  std::chrono::steady_clock::time_point touched;
};
std::mutex g_held_mutex;
std::vector<HeldLock> g_held;

void register_held(int fd) {
  std::lock_guard<std::mutex> guard(g_held_mutex);
  g_held.push_back({fd, std::chrono::steady_clock::now()});
}

void unregister_held(int fd) {
  std::lock_guard<std::mutex> guard(g_held_mutex);
  g_held.erase(std::remove_if(g_held.begin(), g_held.end(), [fd](const HeldLock& h) { return h.fd == fd; }),
               g_held.end());
}

std::chrono::system_clock::time_point mtime_of(const struct stat& st) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                      std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

}  // namespace

bool lock_file_is_stale(std::chrono::system_clock::time_point mtime, std::chrono::system_clock::time_point now) {
  if (mtime > now) return false;
  return now - mtime > kStaleAfter;
}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
  other.fd_ = -1;
}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
  if (this != &other) {
    release_device_lock(*this);
    path_ = std::move(other.path_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

DeviceLock::~DeviceLock() { release_device_lock(*this); }

Result<std::optional<DeviceLock>> acquire_device_lock(const std::string& dir, std::chrono::milliseconds timeout) {
  if (auto made = create_signin_dir(dir); !made) return std::move(made).take_error();
  auto opened = open_signin_dir(dir, {.create = true, .make_private = true});
  if (!opened) return std::move(opened).take_error();
  const int dir_fd = opened->fd();
  const std::string path = dir.empty() || dir.back() == '/' ? dir + kLockName : dir + "/" + kLockName;
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    const int fd = ::openat(dir_fd, kLockName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      const std::string pid = std::to_string(::getpid()) + "\n";
      (void)!::write(fd, pid.data(), pid.size());
      DeviceLock lock;
      lock.path_ = path;
      lock.fd_ = fd;
      register_held(fd);
      return std::optional<DeviceLock>(std::move(lock));
    }
    if (errno != EEXIST) {
      return err(os_error_text(errno));
    }
    struct stat st {};
    if (::fstatat(dir_fd, kLockName, &st, 0) == 0 &&
        lock_file_is_stale(mtime_of(st), std::chrono::system_clock::now())) {
      // A stale file that cannot be removed (a directory, a read-only mount) counts as
      // live: fall through to the time-out check and the pause instead of spinning.
      if (::unlinkat(dir_fd, kLockName, 0) == 0 || errno == ENOENT) continue;
    }
    if (std::chrono::steady_clock::now() - started >= timeout) {
      return std::optional<DeviceLock>();
    }
    keep_device_locks_fresh();
    std::this_thread::sleep_for(kRetryPause);
  }
}

void release_device_lock(DeviceLock& lock) {
  if (lock.fd_ < 0) return;
  unregister_held(lock.fd_);
  // Remove the file only when it is still ours: a peer may have judged it stale and
  // taken the lock since.
  struct stat held {}, now {};
  if (::fstat(lock.fd_, &held) == 0 && ::lstat(lock.path_.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
      held.st_ino == now.st_ino) {
    (void)::unlink(lock.path_.c_str());
  }
  ::close(lock.fd_);
  lock.fd_ = -1;
}

void keep_device_locks_fresh() {
  std::lock_guard<std::mutex> guard(g_held_mutex);
  const auto now = std::chrono::steady_clock::now();
  for (auto& held : g_held) {
    if (now - held.touched < kRefreshEvery) continue;
    (void)::futimens(held.fd, nullptr);
    held.touched = now;
  }
}

}  // namespace orlim::signin
