// Places (home and the user folders) and mounted drives for the side bar.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace orlim::fm {

// Drives from the text of a mount table: "/" first, then /dev/ devices mounted under
// /media/, /mnt/ or /run/media/.
nlohmann::json drives_from_mounts(std::string_view mounts);

// home: the HOME value, none when unset. mounts_path: the kernel's mount table.
Result<nlohmann::json> fm_roots(const std::optional<std::string>& home,
                                const std::string& mounts_path = "/proc/mounts");

}  // namespace orlim::fm
