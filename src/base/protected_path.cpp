#include "base/protected_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/os_error.hpp"
#include "base/path_text.hpp"

namespace orlim {

namespace {

enum class StepKind { Root, Up, Name };

struct Step {
  StepKind kind;
  std::string name;
};

// The steps of one path text, the page's or a link's target. A text that ends in "/",
// "." or ".." names a folder, so its last name is walked as a folder too.
struct Segment {
  std::vector<Step> steps;
  size_t next = 0;
  bool names_folder = false;
};

Segment segment_of(std::string_view path) {
  Segment s;
  const auto parts = path_components(path);
  for (const PathComponent& part : parts) {
    switch (part.kind) {
      case PathPart::Root:
        s.steps.push_back({StepKind::Root, {}});
        break;
      case PathPart::Current:
        break;
      case PathPart::Parent:
        s.steps.push_back({StepKind::Up, {}});
        break;
      case PathPart::Normal:
        s.steps.push_back({StepKind::Name, std::string(part.text)});
        break;
    }
  }
  s.names_folder = parts.empty() || parts.back().kind != PathPart::Normal || parts.back().end != path.size();
  return s;
}

// Nothing is left to walk after the step just taken, and no text asks for a folder.
bool at_last_name(const std::vector<Segment>& pending) {
  for (const Segment& s : pending) {
    if (s.next != s.steps.size() || s.names_folder) return false;
  }
  return true;
}

Error os_failure(int errnum) { return err(os_error_text(errnum)); }

// A link's target is short (the file system bounds it); a longer one is refused rather
// than read into memory of any size.
constexpr size_t kMaxLinkText = size_t{64} << 10;

Result<std::string> link_text(int link_fd, const struct stat& st) {
  std::string text(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(link_fd, "", text.data(), text.size());
    if (n < 0) return os_failure(errno);
    if (static_cast<size_t>(n) < text.size()) {
      text.resize(static_cast<size_t>(n));
      return text;
    }
    // It may have been cut: the link changed since fstat, or the file system reports no size.
    if (text.size() >= kMaxLinkText) return os_failure(ENAMETOOLONG);
    text.resize(text.size() * 2);
  }
}

bool trusted_owner(uid_t uid) { return uid == ::geteuid() || uid == 0; }

}  // namespace

Result<ReachedName> reach_protected(int at_fd, std::string_view path) {
  if (path.empty()) return os_failure(ENOENT);
  if (holds_nul(path)) return os_failure(EINVAL);
  UniqueFd at;
  if (path.front() != '/') {
    at = UniqueFd(openat_retrying(at_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!at.valid()) return os_failure(errno);
  }
  // The page's path at the bottom, each followed link's target above the step it replaced.
  std::vector<Segment> pending;
  pending.push_back(segment_of(path));
  int links = 0;
  for (;;) {
    while (!pending.empty() && pending.back().next == pending.back().steps.size()) pending.pop_back();
    if (pending.empty()) return ReachedName{std::move(at), "."};
    Segment& top = pending.back();
    Step step = std::move(top.steps[top.next++]);
    if (step.kind != StepKind::Name) {
      const bool root = step.kind == StepKind::Root;
      at = UniqueFd(openat_retrying(root ? AT_FDCWD : at.get(), root ? "/" : "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!at.valid()) return os_failure(errno);
      continue;
    }
    const bool last = at_last_name(pending);
    // The thing itself, never what a link there points to: it is judged before anything follows it.
    UniqueFd found(openat_retrying(at.get(), step.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!found.valid()) {
      if (last && errno == ENOENT) return ReachedName{std::move(at), std::move(step.name)};
      return os_failure(errno);
    }
    struct stat st {};
    if (::fstat(found.get(), &st) != 0) return os_failure(errno);
    if (!S_ISLNK(st.st_mode)) {
      if (last) return ReachedName{std::move(at), std::move(step.name)};
      if (!S_ISDIR(st.st_mode)) return os_failure(ENOTDIR);
      at = std::move(found);
      continue;
    }
    if (!trusted_owner(st.st_uid)) return os_failure(EACCES);
    if (++links > kMaxLinksFollowed) return os_failure(ELOOP);
    auto target = link_text(found.get(), st);
    if (!target) return std::move(target).take_error();
    if (target->empty()) return os_failure(ENOENT);
    pending.push_back(segment_of(*target));
  }
}

}  // namespace orlim
