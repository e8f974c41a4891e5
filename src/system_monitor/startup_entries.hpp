// Programs that start with the desktop session, from the autostart folders. Shared with
// the PC optimizer's startup list.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orlim::sysmon {

inline constexpr const char* kSystemAutostart = "/etc/xdg/autostart";
// More entries than a real session starts, over both folders; later files are not read.
inline constexpr size_t kMaxStartupEntries = 65536;

// The rest of the first line that begins with key and "="; group headers play no part.
std::optional<std::string_view> lookup_key_value(std::string_view text, std::string_view key);

// {"startup": [...]}: the entries of "{home}/.config/autostart", then of system_folder,
// the first kMaxStartupEntries of them.
// home is HOME's value, or null when unset.
nlohmann::json list_startup(const char* home, const std::string& system_folder = kSystemAutostart);

}  // namespace orlim::sysmon
