#include "security_suite/quarantine.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/path_text.hpp"
#include "base/private_dir.hpp"
#include "base/unique_fd.hpp"
#include "security_suite/regular_file.hpp"

namespace orlim::security {

using nlohmann::json;

namespace {

constexpr const char* kNotQuarantined = "not quarantined";

// Written under a fresh name and renamed into place, so a link planted at the copy's
// name is replaced, never written through. Never executable, never set-id.
void leave_copy(const std::string& quarantine_dir, const std::string& name, const FileBytes& file) {
  if (!is_single_component(name)) return;
  auto dir = open_private_path(quarantine_dir);
  if (!dir) return;
  int raw = -1;
  auto temp = dir->create_unique(".copy-", &raw);
  if (!temp) return;
  UniqueFd fd(raw);
  const bool written = write_all(fd.get(), file.content).ok() && ::fchmod(fd.get(), file.mode & 0666) == 0;
  fd.reset();
  if (!written || !dir->rename(*temp, name).ok()) (void)dir->remove(*temp);
}

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Only a regular file is overwritten, and only one that is there by its own name: a
// link, a FIFO or a device at the original path makes the restore fail.
bool write_back(const std::string& target, const std::string& content) {
  if (holds_nul(target)) return false;
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
  int raw = open_retrying(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (raw < 0 && errno == ENOENT) {
    raw = open_retrying(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  }
  if (raw < 0) return false;
  UniqueFd fd(raw);
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (::ftruncate(fd.get(), 0) != 0) return false;
  return write_all(fd.get(), content).ok();
}

}  // namespace

Result<json> av_quarantine(SecurityState& state, const std::string& path, const std::string& quarantine_dir) {
  return state.locked([&](SecurityContents& c) -> Result<json> {
    auto file = read_regular_file(path, kQuarantineMaxBytes);
    auto name = path_file_name(path);
    if (!file || !name) return err("cannot read file");
    const std::string key(*name);
    const size_t size = file->content.size();
    leave_copy(quarantine_dir, key, *file);
    c.quarantine.insert_or_assign(key, QuarantineEntry{path, std::move(file->content)});
    return json{{"original", path}, {"quarantined", key}, {"size", size}};
  });
}

Result<json> av_quarantine_list(SecurityState& state) {
  return state.locked([](SecurityContents& c) -> Result<json> {
    json items = json::array();
    for (const auto& [name, entry] : c.quarantine) {
      items.push_back(json{{"name", name}, {"original", entry.original}, {"size", entry.content.size()}});
    }
    return json{{"items", std::move(items)}};
  });
}

Result<json> av_quarantine_restore(SecurityState& state, const std::string& name) {
  return state.locked([&](SecurityContents& c) -> Result<json> {
    auto it = is_single_component(name) ? c.quarantine.find(name) : c.quarantine.end();
    if (it == c.quarantine.end()) return err(kNotQuarantined);
    QuarantineEntry entry = std::move(it->second);
    c.quarantine.erase(it);
    if (!write_back(entry.original, entry.content)) return err("cannot restore");
    return json{{"restored", name}, {"to", entry.original}};
  });
}

Result<json> av_quarantine_delete(SecurityState& state, const std::string& name) {
  return state.locked([&](SecurityContents& c) -> Result<json> {
    if (c.quarantine.erase(name) == 0) return err(kNotQuarantined);
    return json{{"deleted", name}};
  });
}

}  // namespace orlim::security
