/*
 * Lists the processes that own desktop windows and starts command lines for the user. Both go
 * through child processes, wmctrl for the list and a detached shell for the command, looked up
 * with path_env when given.
 */
#include "system_monitor/program_run.hpp"

#include <errno.h>

#include <set>

#include "base/numbers.hpp"
#include "base/os_error.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace orlim::sysmon {

using nlohmann::json;

json parse_window_owners(std::string_view listing) {
  json pids = json::array();
  std::set<uint32_t> seen;
  for_each_line(listing, [&](std::string_view line) {
    const auto f = split_ws(line, 3);
    if (f.size() < 3) return true;
    const auto pid = parse_u32_plus(f[2]);
    // A pid of 0 names no owner, and a process with several windows is listed once, at its first.
    if (pid && *pid != 0 && seen.insert(*pid).second) pids.push_back(*pid);
    // Turns false once the cap is reached, which ends the walk.
    return pids.size() < kMaxAppWindows;
  });
  return json{{"pids", std::move(pids)}};
}

json list_app_windows(const std::optional<std::string>& path_env) {
  return parse_window_owners(utf8_lossy(listing_output({.argv = {"wmctrl", "-lp"}, .path_env = path_env})));
}

Result<json> run_command_line(std::string_view cmd, const std::optional<std::string>& path_env) {
  const std::string_view text = trim_ws(cmd);
  if (text.empty()) return err("empty");
  // An argument cannot hold NUL; cutting it there would run a different command line.
  if (text.find('\0') != std::string_view::npos) return err(os_error_text(EINVAL));
  // The text goes to sh as one argument, so pipes and quotes work. Success means only that the
  // start worked; the command's own exit status is not reported.
  auto started = spawn_detached({.argv = {"setsid", "sh", "-c", std::string(text)},
                                       .in = Stdio::Null,
                                       .out = Stdio::Null,
                                       .err = Stdio::Null,
                                       .path_env = path_env});
  if (!started) return std::move(started).take_error();
  return json(nullptr);
}

}  // namespace orlim::sysmon
