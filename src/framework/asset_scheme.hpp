#pragma once

#include <optional>
#include <string>

namespace orlim::fw {

// The raw path of an asset-scheme address ("/splash.html"), query and fragment cut off;
// none for another scheme or host.
std::optional<std::string> asset_request_path(const std::string& uri);

}  // namespace orlim::fw
