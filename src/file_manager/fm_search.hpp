// Search below a folder by name.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace orlim::fm {

inline constexpr uint64_t SEARCH_DEFAULT_LIMIT = 500;
inline constexpr uint64_t SEARCH_VISIT_CAP = 300000;
// The most path text that one reply carries: a deep tree's paths are long, and each
// match carries its whole path.
inline constexpr uint64_t SEARCH_PATH_BYTES_CAP = uint64_t{64} << 20;

// {complete, entries}: items below root whose lower-cased name holds the lower-cased
// query, in walk order. Never an error. `complete` is false only when the visit cap, the
// result limit or the bound on path text stopped the walk; a folder that cannot be
// opened or read (root too) is skipped silently.
Result<nlohmann::json> fm_search(const std::string& root, const std::string& query, uint64_t limit,
                                 uint64_t visit_cap = SEARCH_VISIT_CAP,
                                 uint64_t path_bytes_cap = SEARCH_PATH_BYTES_CAP);

}  // namespace orlim::fm
