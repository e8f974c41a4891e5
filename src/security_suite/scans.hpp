// Scans for the test string: a whole tree (av_scan), the entries directly inside one
// folder (usb_scan) and one file (download_check). Nothing found on disk is an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "security_suite/security_suite_state.hpp"

namespace orlim::security {

struct WalkTally {
  uint64_t scanned = 0;
  nlohmann::json findings = nlohmann::json::array();
};

// Depth first, pre-order, links followed. A folder that is not a folder is tested as a
// file and counted; a folder that cannot be listed adds nothing. A link back to a folder
// on the current path adds nothing, so a loop of links ends.
void scan_walk(const std::string& path, WalkTally& tally);

// mode "quick" or "full" walks home (the raw HOME value, "." when unset or not UTF-8);
// "custom" walks path, "." when none. Takes no lock: it touches no field of the state.
Result<nlohmann::json> av_scan(const std::string& mode, const std::optional<std::string>& path,
                               const std::optional<std::string>& home);
Result<nlohmann::json> usb_scan(SecurityState& state, const std::string& path);
Result<nlohmann::json> download_check(SecurityState& state, const std::string& path);

}  // namespace orlim::security
