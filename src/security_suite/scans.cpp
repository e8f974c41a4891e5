#include "security_suite/scans.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <utility>

#include "base/path_text.hpp"
#include "base/tree_walk.hpp"
#include "base/utf8.hpp"
#include "security_suite/eicar.hpp"

namespace orlim::security {

using nlohmann::json;

namespace {

// Links followed, as the scans see them; a path holding NUL names nothing.
bool is_folder(const std::string& path) {
  struct stat st {};
  return !holds_nul(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

json finding(const std::string& path) {
  return json{{"path", utf8_lossy(path)}, {"signature", kEicarSignature}};
}

// Tests `name` inside the open folder dir_fd; its path text is built for a finding only.
template <typename PathOf>
void test_file(int dir_fd, const std::string& name, const PathOf& path_of, uint64_t& count, json& findings) {
  ++count;
  if (eicar_check_at(dir_fd, name)) findings.push_back(finding(path_of(name)));
}

}  // namespace

void scan_walk(const std::string& path, WalkTally& tally) {
  if (!is_folder(path)) {
    ++tally.scanned;
    if (eicar_check(path)) tally.findings.push_back(finding(path));
    return;
  }
  // Each folder's items in listing order, a subfolder walked whole before the next item.
  // Links are followed, but a folder reached through one only the first time: links can
  // fan out to the same folders without making a loop.
  auto walk = TreeWalk::open(
      path, {.follow = FollowLinks::Yes, .order = WalkOrder::PreOrder, .linked_folders_once = true});
  while (walk) {
    const auto entry = walk->next();
    if (!entry) break;
    switch (entry->event) {
      case WalkEvent::Item: {
        test_file(entry->dir, std::string(entry->name), [&](const std::string& n) { return walk->path_of(n); },
                  tally.scanned, tally.findings);
        break;
      }
      default:  // folders entered, left, passed over or unreadable add nothing
        break;
    }
  }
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
    if (auto folder = FolderStack::open(path, FollowLinks::Yes)) {
      const int dir = folder->fd();
      (void)list_folder(dir, [&](std::string_view name, unsigned char) {
        test_file(dir, std::string(name), [&](const std::string& n) { return folder->path_of(n); }, count, findings);
        return true;
      });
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
