#include "shared-signin/src/device_lock.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/os_error.hpp"
#include "base/threads.hpp"
#include "shared-signin/src/signin_dir_access.hpp"

namespace orlim::signin {
namespace {

constexpr const char* kLockName = "device.lock";
// Where a stale lock is moved while it is checked; our own processes take turns here
// (flock on the directory), and peers that do not know the name never touch it.
constexpr const char* kAsideName = "device.lock.stale";
constexpr auto kStaleAfter = std::chrono::seconds(20);
constexpr auto kRetryPause = std::chrono::milliseconds(40);
constexpr auto kRefreshEvery = std::chrono::seconds(2);

// Descriptors of the lock files this process holds, renewed by the heartbeat.
struct HeldLock {
  int fd;
  std::chrono::steady_clock::time_point touched;
};
std::mutex g_held_mutex;
std::condition_variable g_held_changed;
std::vector<HeldLock> g_held;
pid_t g_heartbeat_of = 0;  // the process whose heartbeat thread runs, 0 for none

void touch_all(std::chrono::steady_clock::time_point now) {
  for (auto& held : g_held) {
    (void)::futimens(held.fd, nullptr);
    held.touched = now;
  }
}

void heartbeat() {
  std::unique_lock<std::mutex> lock(g_held_mutex);
  while (!g_held.empty()) {
    if (g_held_changed.wait_for(lock, kRefreshEvery, [] { return g_held.empty(); })) break;
    touch_all(std::chrono::steady_clock::now());
  }
  g_heartbeat_of = 0;
}

// A child of fork() holds none of its parent's locks and has no heartbeat thread.
void forget_held_after_fork() {
  g_held.clear();
  g_heartbeat_of = 0;
}

void register_held(int fd) {
  static const int at_fork = ::pthread_atfork([] { g_held_mutex.lock(); }, [] { g_held_mutex.unlock(); },
                                              [] {
                                                forget_held_after_fork();
                                                g_held_mutex.unlock();
                                              });
  (void)at_fork;
  std::lock_guard<std::mutex> guard(g_held_mutex);
  g_held.push_back({fd, std::chrono::steady_clock::now()});
  if (g_heartbeat_of == ::getpid()) return;
  // Without a thread the lock loop's own renewals remain.
  if (start_detached_thread(heartbeat)) g_heartbeat_of = ::getpid();
}

void unregister_held(int fd) {
  std::lock_guard<std::mutex> guard(g_held_mutex);
  g_held.erase(std::remove_if(g_held.begin(), g_held.end(), [fd](const HeldLock& h) { return h.fd == fd; }),
               g_held.end());
  g_held_changed.notify_all();
}

std::chrono::system_clock::time_point mtime_of(const struct stat& st) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                      std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool is_stale(const struct stat& st) { return lock_file_is_stale(mtime_of(st), std::chrono::system_clock::now()); }

// Takes away the lock file only if it is still the one judged stale. A check by name and
// an unlink by name could remove a fresh lock that a peer made in between; moving the
// file aside in one step and looking at what was moved cannot. Answers whether the
// caller may try to create the lock at once.
bool remove_stale_lock(int dir_fd, const LockHooks& hooks) {
  // Our own processes judge and remove one at a time.
  int flocked;
  do {
    flocked = ::flock(dir_fd, LOCK_EX);
  } while (flocked != 0 && errno == EINTR);
  struct stat judged {};
  bool retry = false;
  if (::fstatat(dir_fd, kLockName, &judged, AT_SYMLINK_NOFOLLOW) != 0) {
    retry = errno == ENOENT;  // gone already: try to create it
  } else if (!S_ISDIR(judged.st_mode) && is_stale(judged)) {
    if (hooks.before_stale_removal) hooks.before_stale_removal();
    if (::renameat(dir_fd, kLockName, dir_fd, kAsideName) == 0) {
      struct stat moved {};
      const bool ours = ::fstatat(dir_fd, kAsideName, &moved, AT_SYMLINK_NOFOLLOW) == 0 && same_file(moved, judged);
      if (ours) {
        (void)::unlinkat(dir_fd, kAsideName, 0);
        retry = true;
      } else if (::renameat2(dir_fd, kAsideName, dir_fd, kLockName, RENAME_NOREPLACE) != 0) {
        // A peer replaced the stale file and yet another made a new one meanwhile: the
        // one we hold aside has no place to go back to.
        (void)::unlinkat(dir_fd, kAsideName, 0);
      }
    } else {
      retry = errno == ENOENT;
    }
  }
  if (flocked == 0) (void)::flock(dir_fd, LOCK_UN);
  return retry;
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

Result<std::optional<DeviceLock>> acquire_device_lock(const std::string& dir, std::chrono::milliseconds timeout,
                                                      const LockHooks& hooks) {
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
    // A stale file that cannot be removed (a directory, a read-only mount) counts as
    // live: fall through to the time-out check and the pause instead of spinning.
    if (::fstatat(dir_fd, kLockName, &st, 0) == 0 && is_stale(st) && remove_stale_lock(dir_fd, hooks)) continue;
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
