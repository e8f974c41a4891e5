// Permission manifests: the shell's own ("__app-acl__") and the web-view layer's core ones.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orlim::manifest {

inline constexpr std::string_view kAppAclKey = "__app-acl__";

struct Permission {
  std::string identifier;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;  // bare identifiers, or "{manifest}:{set}" references
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;  // by identifier, byte order
  std::map<std::string, PermissionSet> sets;
};

using ManifestMap = std::map<std::string, PermissionManifest>;

// "allow-" / "deny-" followed by the command name with every "_" written "-".
std::string allow_identifier(std::string_view command);
std::string deny_identifier(std::string_view command);

// The shell's own commands that the capability grants in the executable built for
// `panel`, in byte order. The optimizer's are granted only in its own panel's build.
std::vector<std::string> granted_own_commands(std::string_view panel = {});

// One allow- and one deny- permission per command granted in `panel`'s build.
PermissionManifest build_app_acl_manifest(std::string_view panel = {});

// "core" and the nine plugin manifests, by key.
ManifestMap build_core_manifests();

// "plugin:{manifest key without "core:"}|{command}"; empty for a key outside "core:".
std::string plugin_command(std::string_view manifest_key, std::string_view command);

}  // namespace orlim::manifest
