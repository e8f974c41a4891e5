// Folder listing and an item's properties.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "framework/invocation.hpp"

namespace orlim::fm {

inline constexpr uint64_t PROPS_VISIT_CAP = 400000;

// {entries, parent, path}: the folder's items, folders first, by lower-cased name. Every
// item is kept, so the reply is written straight to text rather than held as a tree.
Result<fw::ReplyText> fm_list(const std::string& path);
// The item's entry; a folder gets "contains" {bytes, dirs, files} over at most
// visit_cap examined items below it.
Result<nlohmann::json> fm_props(const std::string& path, uint64_t visit_cap = PROPS_VISIT_CAP);

}  // namespace orlim::fm
