#include "terminal/pty_shells.hpp"

#include <sys/stat.h>

#include "base/path_text.hpp"
#include "base/small_file.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace orlim {

void to_json(nlohmann::json& out, const ShellEntry& entry) {
  out = nlohmann::json{{"id", entry.id}, {"name", entry.name}, {"path", entry.path}};
}

void add_shell_entry(std::unordered_set<std::string>& seen, std::vector<ShellEntry>& list, const std::string& path) {
  // A NUL would make stat see a shorter path than the one the page would later start.
  if (holds_nul(path)) return;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  if (!seen.insert(path).second) return;
  const auto file_name = path_file_name(path);
  const std::string id = utf8_lossy(file_name ? *file_name : std::string_view(path));
  list.push_back(ShellEntry{id, id, utf8_lossy(path)});
}

Result<nlohmann::json> pty_shells(const TerminalEnv& env, const std::string& shells_file) {
  std::unordered_set<std::string> seen;
  std::vector<ShellEntry> list;
  add_shell_entry(seen, list, env.shell && is_valid_utf8(*env.shell) ? *env.shell : "/bin/bash");

  std::string text = read_small_file(shells_file);
  if (!is_valid_utf8(text)) text.clear();
  for (const std::string_view raw : split_lines(text)) {
    const std::string_view line = trim_ws(raw);
    if (line.empty() || line.front() != '/') continue;
    if (line.find("nologin") != std::string_view::npos) continue;
    if (line.find("/usr/bin/sh") != std::string_view::npos) continue;
    if (line.ends_with("/rbash")) continue;
    add_shell_entry(seen, list, std::string(line));
  }
  return nlohmann::json{{"shells", list}};
}

}  // namespace orlim
