// Search below a folder by name.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace orlim::fm {

inline constexpr uint64_t SEARCH_DEFAULT_LIMIT = 500;
inline constexpr uint64_t SEARCH_VISIT_CAP = 300000;

// {complete, entries}: items below root whose lower-cased name holds the lower-cased
// query, in walk order. Never an error: what cannot be listed gives no results.
Result<nlohmann::json> fm_search(const std::string& root, const std::string& query, uint64_t limit,
                                 uint64_t visit_cap = SEARCH_VISIT_CAP);

}  // namespace orlim::fm
