/*
 * Builds the side bar's reply from the home path, the user-dirs file below it and the mount table.
 * fm_roots settles the home first, because the place of the user-dirs file and the "$HOME" in its
 * values both depend on it, then checks each candidate folder on disk. drives_from_mounts works on
 * text alone and touches no disk. A file that gives no usable text counts as empty, which leaves
 * the default folders and the "/" drive.
 */
#include "file_manager/fm_roots.hpp"

#include <sys/stat.h>

#include "base/path_text.hpp"
#include "base/small_file.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace orlim::fm {

using nlohmann::json;

namespace {

struct PlaceDir {
  const char* id;
  const char* folder;
  std::string_view key;
};

// Places are answered in this order, after home.
constexpr PlaceDir PLACE_DIRS[] = {
    {"desktop", "Desktop", "XDG_DESKTOP_DIR"},    {"documents", "Documents", "XDG_DOCUMENTS_DIR"},
    {"downloads", "Downloads", "XDG_DOWNLOAD_DIR"}, {"pictures", "Pictures", "XDG_PICTURES_DIR"},
    {"music", "Music", "XDG_MUSIC_DIR"},          {"videos", "Videos", "XDG_VIDEOS_DIR"},
};

// A mount table of many thousand lines (containers) is still far below this.
constexpr size_t kMountsMax = size_t{16} << 20;

// One invalid byte discards the whole text, not just its line.
std::string utf8_or_empty(std::string text) { return is_valid_utf8(text) ? text : std::string(); }

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a home path that itself holds "$HOME" is not
  // expanded again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The first line that begins with key decides, even when its value comes out empty.
std::optional<std::string> user_dir_value(const std::vector<std::string_view>& lines, std::string_view key,
                                          const std::string& home) {
  for (const auto line : lines) {
    // A "#" or space before the key rules a line out, but characters after it do not:
    // "XDG_MUSIC_DIRX=" still matches XDG_MUSIC_DIR.
    if (!line.starts_with(key)) continue;
    const size_t eq = line.find('=');
    std::string_view value = eq == std::string_view::npos ? std::string_view() : trim_ws(line.substr(eq + 1));
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    return replace_all(std::string(value), "$HOME", home);
  }
  return std::nullopt;
}

bool is_folder(const std::string& path) {
  struct stat st {};
  // c_str() would end at a NUL and stat a shorter path, so such names are refused first. stat
  // follows links, so a link to a folder counts.
  return !holds_nul(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

json drives_from_mounts(std::string_view mounts) {
  json drives = json::array({json{{"name", "/"}, {"path", "/"}}});
  for (const auto line : split_lines(mounts)) {
    // Splitting comes before decoding, so "/media/u/My\040Disk" is still one field.
    const auto fields = split_ws(line);
    if (fields.size() < 3) continue;
    const std::string_view device = fields[0];
    // Only the space escape is decoded; the table's other escapes stay as written.
    const std::string point = replace_all(std::string(fields[1]), "\\040", " ");
    if (!device.starts_with("/dev/")) continue;
    if (!point.starts_with("/media/") && !point.starts_with("/mnt/") && !point.starts_with("/run/media/")) continue;
    const auto name = path_file_name(point);
    drives.push_back(json{{"name", utf8_lossy(name ? *name : std::string_view(point))}, {"path", utf8_lossy(point)}});
  }
  return drives;
}

Result<json> fm_roots(const std::optional<std::string>& home_value, const std::string& mounts_path) {
  const std::string home = home_value && is_valid_utf8(*home_value) ? *home_value : std::string();
  json places = json::array({json{{"id", "home"}, {"path", home}}});
  const std::string user_dirs = utf8_or_empty(read_small_file(path_join(home, ".config/user-dirs.dirs")));
  const auto lines = split_lines(user_dirs);
  for (const auto& row : PLACE_DIRS) {
    std::string candidate = path_join(home, row.folder);
    // A configured value replaces the default even when its folder is missing; an empty one, or no
    // line at all, keeps the default.
    if (auto value = user_dir_value(lines, row.key, home); value && !value->empty()) candidate = std::move(*value);
    // "$HOME/" names the home itself, so a place set to it is left out.
    if (is_folder(candidate) && !path_same_components(candidate, home)) {
      places.push_back(json{{"id", row.id}, {"path", utf8_lossy(candidate)}});
    }
  }
  const std::string mounts = utf8_or_empty(read_small_file(mounts_path, kMountsMax));
  return json{{"drives", drives_from_mounts(mounts)}, {"places", std::move(places)}, {"sep", "/"}};
}

}  // namespace orlim::fm
