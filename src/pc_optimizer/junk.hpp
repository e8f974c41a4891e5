// Junk files: what the optimizer finds in the temporary, cache, log, thumbnail and
// browser-cache folders, and how it clears them into the recycle folder.
#pragma once

#include <nlohmann/json.hpp>

#include "base/env.hpp"

namespace orlim::opt {

// {"junk": [{"name", "size", "type"}, ...]} in source order.
nlohmann::json scan_junk(const EnvLookup& env);

// Moves each junk item into RECYCLE_BIN, never over an existing entry there, and answers
// {"cleaned": [{"moved_to", "name"}, ...]} for the items moved.
nlohmann::json clean_junk(const EnvLookup& env);

}  // namespace orlim::opt
