#include "file_manager/trash.hpp"

#include <gio/gio.h>
#include <limits.h>
#include <stdlib.h>

#include <cerrno>
#include <memory>

#include "base/os_error.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"

namespace orlim::fm {

namespace {

// The path's last text segment (trailing '/' ignored) and what comes before it.
struct Split {
  std::string parent;  // "." when there is none
  std::string last;
};

std::optional<Split> split_last(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  const size_t slash = path.rfind('/', end == 0 ? 0 : end - 1);
  const size_t start = (slash == std::string::npos || end == 0) ? 0 : slash + 1;
  if (end == 0 && !path.empty()) return std::nullopt;  // "/" and "//"
  std::string last = path.substr(start, end - start);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  std::string parent = start == 0 ? "." : path.substr(0, start);
  return Split{std::move(parent), std::move(last)};
}

// GIO collapses "." and ".." by text ("link/../x" would become "{cwd}/x"), so it is
// given the kernel's real parent and the item's own name.
Result<std::string> real_item_path(const Split& item) {
  char resolved[PATH_MAX];
  if (!::realpath(item.parent.c_str(), resolved)) return Error{os_error_text(errno)};
  return path_join(resolved, item.last);
}

struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};

}  // namespace

Result<void> move_to_trash(const std::vector<std::string>& paths) {
  std::vector<Split> items;
  for (const auto& path : paths) {
    if (holds_nul(path)) return Error{os_error_text(EINVAL)};
    auto split = split_last(path);
    if (!split) return Error{"refusing to trash \"" + utf8_lossy(path) + "\": it names no item of its folder"};
    items.push_back(std::move(*split));
  }
  for (const auto& item : items) {
    auto real = real_item_path(item);
    if (!real) return std::move(real).take_error();
    std::unique_ptr<GFile, GObjectUnref> file(g_file_new_for_path(real->c_str()));
    GError* error = nullptr;
    if (!g_file_trash(file.get(), nullptr, &error)) {
      std::string account = error ? error->message : "unknown error";
      g_clear_error(&error);
      return Error{std::move(account)};
    }
  }
  return {};
}

}  // namespace orlim::fm
