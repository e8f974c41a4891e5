// How the top-level folders use the disk: each folder's own size, not its contents'.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace orlim::opt {

// {"usage": [{"name", "size", "type": "directory"}, ...]} for the folders (links followed)
// directly in root, normally "/".
nlohmann::json disk_usage(const std::string& root);

}  // namespace orlim::opt
