// The quarantine: files set aside in memory, keyed by file name, with a copy left in a
// private folder on disk that nothing reads back. The file itself is never moved.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "security_suite/security_suite_state.hpp"

namespace orlim::security {

// The whole file is held in memory; a larger one cannot be quarantined.
inline constexpr size_t kQuarantineMaxBytes = size_t{128} << 20;

// quarantine_dir is absolute; when it cannot be made private the copy is skipped and
// the entry is held all the same.
Result<nlohmann::json> av_quarantine(SecurityState& state, const std::string& path,
                                     const std::string& quarantine_dir);
Result<nlohmann::json> av_quarantine_list(SecurityState& state);
// The entry leaves the quarantine whether or not its write succeeds.
Result<nlohmann::json> av_quarantine_restore(SecurityState& state, const std::string& name);
Result<nlohmann::json> av_quarantine_delete(SecurityState& state, const std::string& name);

}  // namespace orlim::security
