// Junk files: what the optimizer finds in the temporary, cache, log, thumbnail and
// browser-cache folders, and how it clears them into the recycle folder.
#pragma once

#include <nlohmann/json.hpp>

#include "base/env.hpp"
#include "base/rename_noreplace.hpp"

namespace orlim::opt {

// {"junk": [{"name", "size", "type"}, ...]} in source order.
nlohmann::json scan_junk(const EnvLookup& env);

// Moves each junk item into RECYCLE_BIN, never over an existing entry there, and answers
// {"cleaned": [{"moved_to", "name"}, ...]} for the items moved. `rename2` stands in for
// the system's renameat2 in tests.
nlohmann::json clean_junk(const EnvLookup& env, RenameAt2 rename2 = nullptr);

}  // namespace orlim::opt
