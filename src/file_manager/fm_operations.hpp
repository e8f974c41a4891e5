// The file operations: create, rename, copy, move, trash and open.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace orlim::fm {

Result<nlohmann::json> fm_new_file(const std::string& path);
Result<nlohmann::json> fm_mkdir(const std::string& path);
Result<nlohmann::json> fm_rename(const std::string& path, const std::string& name);
Result<nlohmann::json> fm_copy(const std::vector<std::string>& sources, const std::string& dest);
Result<nlohmann::json> fm_move(const std::vector<std::string>& sources, const std::string& dest);
Result<nlohmann::json> fm_trash(const std::vector<std::string>& paths);
// path_env: the search path for xdg-open (tests); none uses the process's.
Result<nlohmann::json> fm_open(const std::string& path, const std::optional<std::string>& path_env = std::nullopt);

}  // namespace orlim::fm
