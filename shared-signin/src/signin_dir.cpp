/*
 * Picks the per-user sign-in directory, opens it only after checking its owner and write bits, and
 * keeps the time of the last sign-out there in a small text file. The path comes from the
 * environment through signin_dir_for. Reading and writing the marker both go through
 * open_signin_dir first; a failure there or later makes the reader return 0 and the writer give up
 * silently.
 */
#include "shared-signin/src/signin_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/numbers.hpp"
#include "base/os_error.hpp"
#include "base/temp_dir.hpp"
#include "base/text.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"
#include "shared-signin/src/signin_dir_access.hpp"

namespace orlim::signin {
namespace {

constexpr const char* kMarkerName = "signed-out-at";
constexpr size_t kMarkerReadLimit = 4096;

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string join(const std::string& base, const std::string& name) {
  if (base.empty()) return name;
  if (base.back() == '/') return base + name;
  return base + "/" + name;
}

// An optional sign, then at least one digit and nothing else.
std::optional<std::int64_t> parse_marker_value(std::string_view text) {
  // parse_i64_digits takes a minus sign itself, so a minus right after the plus is refused here;
  // otherwise "+-5" would be read as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-') return std::nullopt;
  }
  return parse_i64_digits(text);
}

}  // namespace

Result<void> create_signin_dir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return err(os_error_text(ec.value()));
  return {};
}

Result<PrivateDir> open_signin_dir(const std::string& dir, SigninDirOpen how) {
  std::string path = dir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  // Splits at the last slash: /a/b gives /a and b, /b gives / and b, plain b gives . and b.
  // Trailing slashes had to go first, or the name would come out empty.
  const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!is_single_component(name)) return err("not a single file name: " + name);
  const std::string label = name + ": ";
  const auto untrusted = [&](const char* why) { return err(label + "not a private folder (" + why + ")"); };
  const auto failed = [&](int errnum) { return err(label + os_error_text(errnum)); };

  UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd.valid()) return failed(errno);
  // Makes the last component only, so the parent must exist. EEXIST is no failure: whatever holds
  // the name is judged below.
  if (how.create && ::mkdirat(parent_fd.get(), name.c_str(), 0700) != 0 && errno != EEXIST) return failed(errno);

  // The name itself, link or not, so that what is judged is what gets opened.
  UniqueFd node(::openat(parent_fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!node.valid()) return failed(errno);
  struct stat at_name {};
  if (::fstat(node.get(), &at_name) != 0) return failed(errno);

  UniqueFd fd;
  if (S_ISLNK(at_name.st_mode)) {
    if (at_name.st_uid != ::geteuid()) return untrusted("a symbolic link of another user");
    char target[PATH_MAX];
    // The empty path reads the very link that node refers to, even if the name has changed hands
    // since.
    const ssize_t n = ::readlinkat(node.get(), "", target, sizeof target - 1);
    if (n < 0) return failed(errno);
    target[n] = '\0';
    // A relative target is resolved from the folder the link lies in. O_NOFOLLOW refuses a second
    // link at the end of the target, with ELOOP or ENOTDIR.
    fd = UniqueFd(::openat(parent_fd.get(), target, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
      if (errno == ELOOP || errno == ENOTDIR) return untrusted("a link that does not name a folder");
      return failed(errno);
    }
  } else {
    if (!S_ISDIR(at_name.st_mode)) return untrusted("not a folder");
    fd = UniqueFd(::openat(parent_fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
      if (errno == ELOOP || errno == ENOTDIR) return untrusted("replaced while opening");
      return failed(errno);
    }
  }

  struct stat held {};
  if (::fstat(fd.get(), &held) != 0) return failed(errno);
  // The name may have passed to something else between the two opens, so device and inode must
  // match. For a link, at_name describes the link itself and cannot be compared.
  if (!S_ISLNK(at_name.st_mode) && (held.st_dev != at_name.st_dev || held.st_ino != at_name.st_ino)) {
    return untrusted("replaced while opening");
  }
  if (!S_ISDIR(held.st_mode)) return untrusted("not a folder");
  if (held.st_uid != ::geteuid()) return untrusted("owned by another user");
  // held.st_mode is updated by hand because the next check reads it: 0775 becomes 0700 and passes.
  // If fchmod fails, the old mode stays and is judged as it is.
  if (how.make_private && (held.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) == 0) {
    held.st_mode = (held.st_mode & ~07777) | 0700;
  }
  if ((held.st_mode & (S_IWGRP | S_IWOTH)) != 0) return untrusted("writable by group or others");
  return PrivateDir(path, fd.release());
}

SigninDirEnv signin_dir_env_from_process() {
  return SigninDirEnv{env_value("ORLIM_SIGNIN_DIR"), env_value("XDG_RUNTIME_DIR"), env_value("TMPDIR"),
                      env_value("HOME")};
}

std::uint32_t home_hash(const std::optional<std::string>& home) {
  std::uint32_t hash = 0x84222325u;
  if (!home || !is_valid_utf8(*home)) return hash;
  for (const char ch : *home) {
    // The cast keeps bytes above 0x7f from sign-extending into the upper bits where char is
    // signed.
    hash ^= static_cast<unsigned char>(ch);
    // A product modulo 2^32 depends only on the low 32 bits of its factors, so 32-bit arithmetic
    // is enough for the low half of the 64-bit hash.
    hash *= 0x1b3u;
  }
  return hash;
}

std::string signin_dir_for(const SigninDirEnv& env) {
  if (env.orlim_signin_dir && !env.orlim_signin_dir->empty()) return *env.orlim_signin_dir;
  std::string base;
  if (env.xdg_runtime_dir && !env.xdg_runtime_dir->empty()) {
    base = *env.xdg_runtime_dir;
  } else {
    base = temp_folder(env.tmpdir ? env.tmpdir->c_str() : nullptr);
  }
  char name[32];
  // Needs 13 characters, 8 digits and the final null, 22 of the 32 bytes.
  std::snprintf(name, sizeof name, "orlim-signin-%08x", static_cast<unsigned>(home_hash(env.home)));
  return join(base, name);
}

std::string shared_signin_dir() { return signin_dir_for(signin_dir_env_from_process()); }

std::int64_t unix_time_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 gives 0, not a negative time.
  if (since_epoch.count() < 0) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

std::int64_t read_signed_out_at(const std::string& dir) {
  auto opened = open_signin_dir(dir, {});
  if (!opened) return 0;
  // O_NONBLOCK keeps a FIFO at this name from blocking the open; the S_ISREG test then turns it
  // away.
  auto file = opened->open_file(kMarkerName, O_RDONLY | O_NONBLOCK);
  if (!file) return 0;
  const int fd = *file;
  std::string text;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buf[512];
  while (ok) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    // Exactly 4096 bytes still pass. A longer file is dropped whole, not cut, after at most 4096 +
    // 512 bytes.
    if (text.size() > kMarkerReadLimit) ok = false;
  }
  ::close(fd);
  if (!ok || !is_valid_utf8(text)) return 0;
  return parse_marker_value(trim_ws(text)).value_or(0);
}

void write_signed_out_marker(const std::string& dir, std::int64_t now_ms) {
  (void)create_signin_dir(dir);
  auto opened = open_signin_dir(dir, {.create = true});
  if (!opened) return;
  // Has to come before the truncation below, or the old value would be lost and read as 0.
  const std::int64_t previous = read_signed_out_at(dir);
  // previous + 1 wraps at the top of the range, so INT64_MAX gives way to now.
  const auto next = static_cast<std::int64_t>(static_cast<std::uint64_t>(previous) + 1u);
  // Two sign-outs in one millisecond still get different values: with 5000 stored and now_ms 5000,
  // next is 5001 and wins.
  const std::int64_t value = next > now_ms ? next : now_ms;
  auto file = opened->open_file(kMarkerName, O_WRONLY | O_CREAT | O_NONBLOCK, 0666);
  if (!file) return;
  const int fd = *file;
  struct stat st {};
  // The open has no O_TRUNC, so nothing is cut before fstat has shown a regular file. Without
  // ftruncate a shorter text would leave the old tail behind it.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) == 0) {
    const std::string text = std::to_string(value) + "\n";
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  ::close(fd);
}

void write_signed_out_marker(const std::string& dir) { write_signed_out_marker(dir, unix_time_ms()); }

}  // namespace orlim::signin
