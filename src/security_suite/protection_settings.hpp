// The overview, the real-time switch, the shielded folders, and the exclusion, schedule
// and history commands, which keep nothing and answer fixed lists or their arguments.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "security_suite/security_suite_state.hpp"

namespace orlim::security {

Result<nlohmann::json> status(SecurityState& state);
Result<nlohmann::json> rt_protect(SecurityState& state, bool on);
Result<nlohmann::json> shield_folders(SecurityState& state);
// Folders are compared byte for byte: "x" and "x/" are two folders.
Result<nlohmann::json> shield_add(SecurityState& state, const std::string& folder);
Result<nlohmann::json> shield_remove(SecurityState& state, const std::string& folder);
Result<nlohmann::json> exclusions(SecurityState& state);
Result<nlohmann::json> exclusion_add(SecurityState& state, const std::string& path);
Result<nlohmann::json> exclusion_remove(SecurityState& state, const std::string& path);
Result<nlohmann::json> schedule(SecurityState& state);
Result<nlohmann::json> schedule_add(SecurityState& state, const std::string& mode, const std::string& time);
Result<nlohmann::json> schedule_remove(SecurityState& state, const std::string& id);
Result<nlohmann::json> history(SecurityState& state);

}  // namespace orlim::security
