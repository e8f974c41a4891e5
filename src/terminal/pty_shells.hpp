// The shells a new session may run: the user's own first, then the login shells that the
// system lists, each path once, each existing on disk.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "terminal/terminal_env.hpp"

namespace orlim {

struct ShellEntry {
  std::string id;  // the file name of path; the whole path when it has none
  std::string name;
  std::string path;  // as found, not resolved
};

void to_json(nlohmann::json& out, const ShellEntry& entry);

// Appends `path` unless it cannot be found (links followed), holds NUL, or was added before
// as the same text.
void add_shell_entry(std::unordered_set<std::string>& seen, std::vector<ShellEntry>& list, const std::string& path);

// {"shells": [...]}. `shells_file` is the system's list ("/etc/shells").
Result<nlohmann::json> pty_shells(const TerminalEnv& env, const std::string& shells_file = "/etc/shells");

}  // namespace orlim
