// The service manager's unit listing. Shared with the PC optimizer's service list.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orlim::sysmon {

// One ServiceRecord per listing line of four or more fields.
nlohmann::json parse_service_lines(std::string_view listing);
// {"services": [...]} from "systemctl list-units ..."; PATH is path_env when given.
nlohmann::json list_services(const std::optional<std::string>& path_env = std::nullopt);

}  // namespace orlim::sysmon
