// The program's complete built-in application description, handed to the web-view layer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "manifest/access_rules.hpp"
#include "manifest/assets.hpp"
#include "manifest/identity.hpp"

namespace orlim::manifest {

struct AppConfiguration {
  std::string product_name;
  std::string version;  // kept as text
  std::string identifier;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  std::vector<nlohmann::json> windows;  // none: the setup hook makes its own
  bool global_api = true;
  std::optional<std::string> content_security_policy;  // none configured
  nlohmann::json plugins = nlohmann::json::object();
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppContext {
  AppConfiguration config;
  const AssetTable* assets = nullptr;
  const WindowIcon* default_window_icon = nullptr;
  PackageInfo package;
  AccessRules access;
  std::vector<std::string> global_api_scripts;
};

// Assembles the context from built-in constants; callable from any thread. A constant
// that does not parse (version, window or URL pattern) prints its error to standard
// error and aborts the process. The grants of a panel's own family come later, from the
// family's facts (grant_panel_family).
AppContext build_app_context(const AssetTable& assets, std::string global_api_script = {});

}  // namespace orlim::manifest
