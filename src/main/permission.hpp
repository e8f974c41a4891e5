// The main window's permission rule: location and camera or microphone only while the
// committed page is on the start address's host.
#pragma once

#include <optional>
#include <string>

#include "framework/window.hpp"

namespace orlim {

using fw::PermissionKind;

bool permission_allowed(const std::optional<std::string>& captured_host,
                        const std::optional<std::string>& committed_url, PermissionKind kind);

}  // namespace orlim
