// Installed programs of the user's applications folder, and starting one of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace orlim::plenor {

// "Applications" joined to HOME as a path join does: "/" gives "/Applications", a
// trailing "/" is not doubled.
std::string applications_folder(const std::string& home);
// `name` joined to the applications folder in the same way.
std::string applications_entry(const std::string& home, const std::string& name);

// The name without every trailing ".AppImage" (exact case).
std::string installed_app_name(std::string_view file_name);
// The first run of digits and dots that starts with a digit and holds a dot, dots trimmed.
std::string installed_app_version(std::string_view file_name);

// InstalledApp objects for HOME/Applications entries named "*.appimage" in any case, in
// the order the folder lists them; empty when HOME is unset or the folder unreadable.
nlohmann::json list_installed_apps(const std::optional<std::string>& home);

// Starts the program at `path` (quotes stripped) when both the path and its canonical
// form name the product and it is an executable regular file. Does not wait.
Result<void> launch_program(const std::string& path);

}  // namespace orlim::plenor
