#include "system_monitor/services.hpp"

#include "base/text.hpp"
#include "system_monitor/run_capture.hpp"

namespace orlim::sysmon {

using nlohmann::json;

json parse_service_lines(std::string_view listing) {
  json records = json::array();
  for (std::string_view line : split_lines(listing)) {
    const auto f = split_ws(line);
    if (f.size() < 4) continue;
    std::string description;
    for (size_t i = 4; i < f.size(); ++i) {
      if (i > 4) description += ' ';
      description += f[i];
    }
    records.push_back({{"Name", f[0]},
                       {"StartType", f[1]},
                       {"Status", std::string(f[2]) + "/" + std::string(f[3])},
                       {"DisplayName", description}});
  }
  return records;
}

json list_services(const std::optional<std::string>& path_env) {
  const std::string out = run_capture(
      "systemctl", {"list-units", "--type=service", "--all", "--no-legend", "--plain", "--no-pager"}, path_env);
  return json{{"services", parse_service_lines(out)}};
}

}  // namespace orlim::sysmon
