#include "file_manager/copy_tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <utility>

#include "base/os_error.hpp"
#include "base/path_text.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"
#include "file_manager/folder_listing.hpp"

namespace orlim::fm {

namespace {

constexpr const char* kNotAFile = "the source path is neither a regular file nor a symlink to a regular file";

bool exists(const std::string& path) {
  struct stat st {};
  return !holds_nul(path) && ::stat(path.c_str(), &st) == 0;
}

bool is_dir(const std::string& path) {
  struct stat st {};
  return !holds_nul(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Error os_error(int e) { return Error{os_error_text(e)}; }

Result<void> copy_bytes(int in, int out) {
  bool ranged = true;  // copy_file_range, until the kernel or file system declines it
  for (;;) {
    ssize_t n;
    if (ranged) {
      n = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM)) {
        ranged = false;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return os_error(errno);
      if (n == 0) return {};
      continue;
    }
    char buf[1 << 16];
    n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(errno);
    if (n == 0) return {};
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return os_error(errno);
      done += w;
    }
  }
}

Result<void> copy_file(const std::string& source, const std::string& target) {
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!in.valid()) return os_error(errno);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return Error{kNotAFile};
  // Private while it is written; O_EXCL also refuses a (broken) link at the name.
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600));
  if (!out.valid()) return os_error(errno);
  if (auto copied = copy_bytes(in.get(), out.get()); !copied) return copied;
  // No set-id bits: a copy must not gain powers its owner did not give it.
  if (::fchmod(out.get(), st.st_mode & 0777) != 0) return os_error(errno);
  // A late write error (a full disk, a network file system) shows only here.
  if (::close(out.release()) != 0) return os_error(errno);
  return {};
}

using FolderId = std::pair<dev_t, ino_t>;

Result<void> copy_at(const std::string& source, const std::string& target, std::set<FolderId>& on_path) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) return os_error(errno);
  if (S_ISSOCK(st.st_mode)) return os_error(ENXIO);  // what opening it answers
  // A FIFO or device is never opened: a FIFO would wait for a writer.
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return Error{kNotAFile};
  if (!S_ISDIR(st.st_mode)) return copy_file(source, target);

  // A link back to a folder being copied would make the copy descend forever.
  const FolderId id{st.st_dev, st.st_ino};
  if (on_path.count(id)) return os_error(ELOOP);
  if (::mkdir(target.c_str(), 0777) != 0) return os_error(errno);
  auto folder = FolderListing::open(AT_FDCWD, source, true);
  if (!folder) return std::move(folder).take_error();
  on_path.insert(id);
  Result<void> result;
  while (const auto item = folder->next()) {
    const std::string name(item->name);
    result = copy_at(path_join(source, name), path_join(target, name), on_path);
    if (!result) break;
  }
  on_path.erase(id);
  return result;
}

}  // namespace

std::string unique_copy_name(const std::string& path) {
  if (!exists(path)) return path;
  const auto stem = path_file_stem(path);
  const auto ext = path_extension(path);
  const std::string stem_text = stem ? utf8_lossy(*stem) : std::string();
  const std::string ext_text = ext ? "." + utf8_lossy(*ext) : std::string();
  for (int n = 2; n <= 9999; ++n) {
    std::string candidate = path_with_file_name(path, stem_text + " (" + std::to_string(n) + ")" + ext_text);
    if (!exists(candidate)) return candidate;
  }
  return path;
}

Result<void> create_dir_all(const std::string& path) {
  if (path.empty()) return {};
  if (holds_nul(path)) return os_error(EINVAL);
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  int e = errno;
  if (e == ENOENT) {
    if (const auto parent = path_parent(path); parent && !parent->empty()) {
      if (auto made = create_dir_all(std::string(*parent)); !made) return made;
    }
    if (::mkdir(path.c_str(), 0777) == 0) return {};
    e = errno;
  }
  if (is_dir(path)) return {};
  return os_error(e);
}

Result<void> copy_recursive(const std::string& source, const std::string& target) {
  if (holds_nul(source) || holds_nul(target)) return os_error(EINVAL);
  if (const auto parent = path_parent(target); parent && !parent->empty()) {
    if (auto made = create_dir_all(std::string(*parent)); !made) return made;
  }
  std::set<FolderId> on_path;
  return copy_at(source, target, on_path);
}

}  // namespace orlim::fm
