// Turns a page's file name into a safe local file name of a known installer kind.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace orlim {

inline constexpr const char* kBadInstallerNameText = "bad installer name";
inline constexpr const char* kUnsupportedInstallerKindText = "unsupported installer kind";

// The accepted name: last path component, only [A-Za-z0-9._-] kept, dots trimmed,
// 1..128 characters, ending in ".exe", ".msi", ".appimage" or ".deb" in any case.
Result<std::string> sanitize_installer_name(std::string_view filename);

}  // namespace orlim
