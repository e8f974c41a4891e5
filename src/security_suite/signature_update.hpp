// The signature update probe: asks curl for the HTTP status of the platform's signature
// mirror and reports whether the suite is online. It downloads and changes nothing.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "security_suite/security_suite_state.hpp"

namespace orlim::security {

// "https://{platform host}/clamav"
std::string signature_mirror_url(const std::string& platform_host);

// Online only when curl prints exactly "200" (white space around it aside).
Result<nlohmann::json> av_update(SecurityState& state, const std::string& mirror_url,
                                 const std::optional<std::string>& path_env);

}  // namespace orlim::security
