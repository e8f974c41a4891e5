#include "plenor/plenor_programs.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "base/os_error.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace orlim::plenor {

namespace {

constexpr std::string_view kAppImageEnding = ".AppImage";
constexpr const char* kNotOursText = "not a Orlim program";
constexpr const char* kNotInstalledText = "not installed";

bool names_product(std::string_view path) {
  const std::string lower = unicode_lower(utf8_lossy(path));
  return lower.find("orlim") != std::string::npos || lower.find("اورلیم") != std::string::npos;
}

}  // namespace

std::string applications_folder(const std::string& home) {
  return (std::filesystem::path(home) / "Applications").string();
}

std::string applications_entry(const std::string& home, const std::string& name) {
  return (std::filesystem::path(applications_folder(home)) / name).string();
}

std::string installed_app_name(std::string_view file_name) {
  while (file_name.ends_with(kAppImageEnding)) file_name.remove_suffix(kAppImageEnding.size());
  return utf8_lossy(file_name);
}

std::string installed_app_version(std::string_view file_name) {
  size_t start = 0;
  while (start <= file_name.size()) {
    size_t end = start;
    while (end < file_name.size() && ((file_name[end] >= '0' && file_name[end] <= '9') || file_name[end] == '.'))
      ++end;
    std::string_view piece = file_name.substr(start, end - start);
    if (!piece.empty() && piece.front() >= '0' && piece.front() <= '9' && piece.find('.') != std::string_view::npos) {
      piece.remove_suffix(piece.size() - (piece.find_last_not_of('.') + 1));
      return std::string(piece);
    }
    start = end + 1;
  }
  return "";
}

nlohmann::json list_installed_apps(const std::optional<std::string>& home) {
  nlohmann::json apps = nlohmann::json::array();
  if (!home || !is_valid_utf8(*home)) return apps;
  const std::string folder = applications_folder(*home);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return apps;
  while (dirent* entry = ::readdir(dir)) {
    const std::string raw = entry->d_name;
    if (raw == "." || raw == "..") continue;
    const std::string key = utf8_lossy(raw);
    if (!ascii_lower(key).ends_with(".appimage")) continue;
    apps.push_back({{"key", key},
                    {"location", utf8_lossy(applications_entry(*home, raw))},
                    {"name", installed_app_name(key)},
                    {"version", installed_app_version(key)}});
  }
  ::closedir(dir);
  return apps;
}

Result<void> launch_program(const std::string& path) {
  std::string_view given = path;
  while (!given.empty() && given.front() == '"') given.remove_prefix(1);
  while (!given.empty() && given.back() == '"') given.remove_suffix(1);
  if (!names_product(given)) return err(kNotOursText);

  // A path with a NUL cannot name a file; cut there it would name another one.
  if (given.find('\0') != std::string_view::npos) return err(kNotInstalledText);
  // The word must survive resolving links and "..", or any program could be named.
  char resolved[PATH_MAX];
  if (::realpath(std::string(given).c_str(), resolved) == nullptr) return err(kNotInstalledText);
  const std::string real = resolved;
  if (!names_product(real)) return err(kNotOursText);
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) return err(kNotInstalledText);
  if (!S_ISREG(st.st_mode) || (st.st_mode & 0111) == 0) return err(os_error_text(EACCES));

  Command cmd;
  cmd.argv = {real};
  cmd.search_path = false;
  cmd.in = Stdio::Inherit;
  auto started = spawn_detached(cmd);
  if (!started) return std::move(started).take_error();
  return {};
}

}  // namespace orlim::plenor
