#include "system_monitor/startup_entries.hpp"

#include "base/small_file.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "system_monitor/kernel_files.hpp"

namespace orlim::sysmon {
namespace {

using nlohmann::json;

// The text after the last ".", none when there is no dot or the only one leads the name.
std::optional<std::string_view> extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace

std::optional<std::string_view> lookup_key_value(std::string_view text, std::string_view key) {
  for (std::string_view line : split_lines(text)) {
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
      return line.substr(key.size() + 1);
    }
  }
  return std::nullopt;
}

json list_startup(const char* home, const std::string& system_folder) {
  const std::string home_text = home != nullptr && is_valid_utf8(home) ? home : "";
  json entries = json::array();
  for (const std::string& folder : {home_text + "/.config/autostart", system_folder}) {
    for (const std::string& name : folder_names(folder)) {
      if (entries.size() >= kMaxStartupEntries) break;
      if (extension(name) != "desktop") continue;
      // A FIFO or a device named *.desktop reads as empty and is still listed.
      std::string text = read_small_file(folder + "/" + name);
      if (!is_valid_utf8(text)) text.clear();
      const auto title = lookup_key_value(text, "Name");
      const auto exec = lookup_key_value(text, "Exec");
      const auto hidden = lookup_key_value(text, "Hidden");
      entries.push_back({{"Name", title ? std::string(*title) : utf8_lossy(name.substr(0, name.rfind('.')))},
                         {"Command", exec ? json(std::string(*exec)) : json(nullptr)},
                         {"Location", folder},
                         {"Enabled", !(hidden && *hidden == "true")}});
    }
  }
  return json{{"startup", std::move(entries)}};
}

}  // namespace orlim::sysmon
