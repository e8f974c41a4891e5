// The quarantine: files set aside in memory, keyed by file name, with a copy left in a
// private folder on disk that nothing reads back. The file itself is never moved.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "security_suite/security_suite_state.hpp"

namespace orlim::security {

// Whole files are held in memory: one larger than the first bound, or one that would
// take all the entries past the second, cannot be quarantined. A file's holes count
// at their full length.
inline constexpr size_t kQuarantineMaxBytes = size_t{128} << 20;
inline constexpr size_t kQuarantineMaxTotalBytes = size_t{512} << 20;

struct QuarantineLimits {
  size_t per_file = kQuarantineMaxBytes;
  size_t total = kQuarantineMaxTotalBytes;  // over all entries, the one replaced not counted
};

// quarantine_dir is absolute; when it cannot be made private the copy is skipped and
// the entry is held all the same.
Result<nlohmann::json> av_quarantine(SecurityState& state, const std::string& path,
                                     const std::string& quarantine_dir, const QuarantineLimits& limits = {});
Result<nlohmann::json> av_quarantine_list(SecurityState& state);
// Writes to the path as it leads now, a folder made again or a disk mounted again
// included, following only links of the user's own or of root's: a link of another
// account on the way, or at the name, means nothing is written. The entry leaves the
// quarantine whether or not its write succeeds.
Result<nlohmann::json> av_quarantine_restore(SecurityState& state, const std::string& name);
Result<nlohmann::json> av_quarantine_delete(SecurityState& state, const std::string& name);

}  // namespace orlim::security
