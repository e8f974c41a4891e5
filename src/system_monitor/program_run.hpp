// Starting a command line for the user, and the processes that own desktop windows.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace orlim::sysmon {

// More windows than a real desktop has; owners past it are not kept.
inline constexpr size_t kMaxAppWindows = 65536;

// {"pids": [...]} from "wmctrl -lp": owners in order of first appearance, each once, the
// first kMaxAppWindows of them.
nlohmann::json parse_window_owners(std::string_view listing);
nlohmann::json list_app_windows(const std::optional<std::string>& path_env = std::nullopt);

// "setsid sh -c TEXT" with TEXT trimmed, detached and reaped; answers null at once.
Result<nlohmann::json> run_command_line(std::string_view cmd, const std::optional<std::string>& path_env = std::nullopt);

}  // namespace orlim::sysmon
