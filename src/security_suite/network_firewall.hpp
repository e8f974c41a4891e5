// Established connections through ss, the firewall's allowing rules through ufw, and one
// rule change. The programs are found on the search path (path_env replaces PATH when
// given) with standard input empty; they run with the shell's own rights.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "security_suite/security_suite_state.hpp"

namespace orlim::security {

// At most this many connections or rules are listed, the first ones printed: far more
// than a desktop holds, and at about 600 bytes a record as JSON, some 10 MB.
inline constexpr size_t kMaxListed = 16384;

// A program that cannot be started reads as empty output.
Result<nlohmann::json> net_inspect(SecurityState& state, const std::optional<std::string>& path_env);
Result<nlohmann::json> fw_rules(SecurityState& state, const std::optional<std::string>& path_env);

// Runs "ufw {verb} from any to any port {port}"; the verb is "allow" only for exactly
// "allow". name is only repeated in the reply. Without a port nothing is run.
Result<nlohmann::json> fw_set_rule(SecurityState& state, const std::string& name, const std::string& action,
                                   std::optional<uint16_t> port, const std::optional<std::string>& path_env);

}  // namespace orlim::security
