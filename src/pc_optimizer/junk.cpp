#include "pc_optimizer/junk.hpp"

#include <fcntl.h>

#include <string>
#include <vector>

#include "base/rename_noreplace.hpp"
#include "base/temp_dir.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"
#include "pc_optimizer/folder_items.hpp"

namespace orlim::opt {

namespace {

struct Source {
  std::string folder;
  bool folders;  // take folders instead of regular files
  const char* type;
};

std::optional<std::string> utf8_var(const EnvLookup& env, const char* name) {
  auto value = env(name);
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

std::vector<Source> junk_sources(const EnvLookup& env) {
  std::vector<Source> sources;
  const auto tmpdir = env("TMPDIR");
  sources.push_back({temp_folder(tmpdir ? tmpdir->c_str() : nullptr), false, "temp"});
  if (auto home = utf8_var(env, "HOME")) sources.push_back({*home + "/.cache", true, "cache"});
  const std::pair<const char*, const char*> named[] = {
      {"LOGS_DIR", "log"}, {"THUMBNAILS_DIR", "thumbnail"}, {"BROWSER_CACHE_DIR", "browser_cache"}};
  for (const auto& [var, type] : named) {
    if (auto folder = utf8_var(env, var)) sources.push_back({*folder, false, type});
  }
  return sources;
}

bool taken(const Source& source, const FolderItem& item) {
  return source.folders ? S_ISDIR(item.st.st_mode) : S_ISREG(item.st.st_mode);
}

}  // namespace

nlohmann::json scan_junk(const EnvLookup& env) {
  auto junk = nlohmann::json::array();
  for (const auto& source : junk_sources(env)) {
    for (const auto& item : folder_items(source.folder)) {
      if (!taken(source, item)) continue;
      junk.push_back({{"name", utf8_lossy(item.path)},
                      {"size", static_cast<uint64_t>(item.st.st_size)},
                      {"type", source.type}});
    }
  }
  return {{"junk", std::move(junk)}};
}

namespace {

// The recycle folder's descriptor, opened again only when the variable's text changes.
class RecycleFolder {
 public:
  int fd_for(const std::string& text) {
    if (!fd_.valid() || text != text_) {
      fd_ = UniqueFd(::open(text.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      text_ = text;
    }
    return fd_.get();
  }

 private:
  std::string text_;
  UniqueFd fd_;
};

}  // namespace

nlohmann::json clean_junk(const EnvLookup& env, RenameAt2 rename2) {
  auto cleaned = nlohmann::json::array();
  RecycleFolder recycle_folder;
  for (const auto& source : junk_sources(env)) {
    // Items leave the folder that was opened, whatever its name points to by then.
    auto folder = open_folder(source.folder);
    if (!folder) continue;
    for (const auto& item : folder->items) {
      if (!taken(source, item)) continue;
      // Read afresh per item; an empty value would make the destination "/name".
      auto recycle = utf8_var(env, "RECYCLE_BIN");
      if (!recycle || recycle->empty()) continue;
      const int recycle_fd = recycle_folder.fd_for(*recycle);
      if (recycle_fd < 0) continue;
      // The raw name bytes: a decoded name could land on another item's name.
      if (rename_noreplace_at(folder->fd.get(), item.name.c_str(), recycle_fd, item.name.c_str(), rename2) != 0) continue;
      cleaned.push_back({{"moved_to", utf8_lossy(*recycle + "/" + item.name)}, {"name", utf8_lossy(item.path)}});
    }
  }
  return {{"cleaned", std::move(cleaned)}};
}

}  // namespace orlim::opt
