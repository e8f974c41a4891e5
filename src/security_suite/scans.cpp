#include "security_suite/scans.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "security_suite/eicar.hpp"

namespace orlim::security {

using nlohmann::json;

namespace {

using FolderId = std::pair<dev_t, ino_t>;

// Links followed, as the scans see them; a path holding NUL names nothing.
bool is_folder(const std::string& path) {
  struct stat st {};
  return !holds_nul(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class Listing {
 public:
  explicit Listing(const std::string& path) : dir_(holds_nul(path) ? nullptr : ::opendir(path.c_str())) {}
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  ~Listing() {
    if (dir_) ::closedir(dir_);
  }
  bool open() const { return dir_ != nullptr; }
  std::optional<FolderId> id() const {
    struct stat st {};
    if (::fstat(::dirfd(dir_), &st) != 0) return std::nullopt;
    return FolderId{st.st_dev, st.st_ino};
  }
  // The next name in the system's order, "." and ".." left out; none at the end or
  // when reading fails.
  std::optional<std::string> next() {
    while (dirent* e = ::readdir(dir_)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      return std::string(e->d_name);
    }
    return std::nullopt;
  }

 private:
  DIR* dir_;
};

std::string child_path(const std::string& parent, const std::string& name) {
  std::string out = parent;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

json finding(const std::string& path) {
  return json{{"path", utf8_lossy(path)}, {"signature", kEicarSignature}};
}

void test_file(const std::string& path, uint64_t& count, json& findings) {
  ++count;
  if (eicar_check(path)) findings.push_back(finding(path));
}

void walk(const std::string& path, WalkTally& tally, std::vector<FolderId>& on_path) {
  if (!is_folder(path)) return test_file(path, tally.scanned, tally.findings);
  Listing listing(path);
  if (!listing.open()) return;
  auto id = listing.id();
  if (!id || std::find(on_path.begin(), on_path.end(), *id) != on_path.end()) return;
  on_path.push_back(*id);
  while (auto name = listing.next()) walk(child_path(path, *name), tally, on_path);
  on_path.pop_back();
}

}  // namespace

void scan_walk(const std::string& path, WalkTally& tally) {
  std::vector<FolderId> on_path;
  walk(path, tally, on_path);
}

Result<json> av_scan(const std::string& mode, const std::optional<std::string>& path,
                     const std::optional<std::string>& home) {
  std::string root;
  if (mode == "quick" || mode == "full") {
    root = home && is_valid_utf8(*home) ? *home : ".";
  } else if (mode == "custom") {
    root = path.value_or(".");
  } else {
    return err("unknown scan mode");
  }
  WalkTally tally;
  scan_walk(root, tally);
  const size_t infected = tally.findings.size();
  return json{{"files", std::move(tally.findings)},
              {"infected", infected},
              {"mode", mode},
              {"root", utf8_lossy(root)},
              {"scanned", tally.scanned}};
}

Result<json> usb_scan(SecurityState& state, const std::string& path) {
  return state.locked([&](SecurityContents&) -> Result<json> {
    uint64_t count = 0;
    json findings = json::array();
    if (is_folder(path)) {
      Listing listing(path);
      if (listing.open()) {
        while (auto name = listing.next()) test_file(child_path(path, *name), count, findings);
      }
    }
    return json{{"infected", std::move(findings)}, {"path", path}, {"scanned", count}};
  });
}

Result<json> download_check(SecurityState& state, const std::string& path) {
  return state.locked([&](SecurityContents&) -> Result<json> {
    const bool infected = eicar_check(path).has_value();
    return json{{"infected", infected},
                {"path", path},
                {"signature", infected ? json(kEicarSignature) : json(nullptr)}};
  });
}

}  // namespace orlim::security
