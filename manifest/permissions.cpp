#include "manifest/permissions.hpp"

#include <algorithm>

#include "manifest/data_tables.hpp"

namespace orlim::manifest {

namespace {

std::string dashed(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

void add_permission_pair(PermissionManifest& manifest, const std::string& command) {
  Permission allow{allow_identifier(command), {command}, {}};
  Permission deny{deny_identifier(command), {}, {command}};
  manifest.permissions.emplace(allow.identifier, std::move(allow));
  manifest.permissions.emplace(deny.identifier, std::move(deny));
}

// Families whose commands only their own panel's build grants, found by the app path
// that their gate looks for.
struct PanelGrant {
  std::string_view family;
  std::string_view app_path;
};
constexpr PanelGrant kPanelGrants[] = {{"pc_optimizer", "app/pc-optimizer"}};

bool granted_in(const data::CommandRow& row, std::string_view panel) {
  if (row.granted) return true;
  for (const PanelGrant& grant : kPanelGrants) {
    if (row.family == grant.family && panel.find(grant.app_path) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::string allow_identifier(std::string_view command) { return "allow-" + dashed(command); }
std::string deny_identifier(std::string_view command) { return "deny-" + dashed(command); }

std::vector<std::string> granted_own_commands(std::string_view panel) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < data::kCommandCount; ++i) {
    if (granted_in(data::kCommands[i], panel)) names.emplace_back(data::kCommands[i].name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

PermissionManifest build_app_acl_manifest(std::string_view panel) {
  PermissionManifest manifest;
  const std::vector<std::string> commands = granted_own_commands(panel);
  for (const std::string& c : commands) {
    Permission allow{allow_identifier(c), {c}, {}};
    manifest.permissions.emplace(allow.identifier, std::move(allow));
  }
  for (const std::string& c : commands) {
    Permission deny{deny_identifier(c), {}, {c}};
    manifest.permissions.emplace(deny.identifier, std::move(deny));
  }
  return manifest;
}

ManifestMap build_core_manifests() {
  ManifestMap manifests;
  for (std::size_t i = 0; i < data::kCoreRowCount; ++i) {
    const data::CoreRow& row = data::kCoreRows[i];
    PermissionManifest& manifest = manifests[row.manifest];
    if (!manifest.default_set) manifest.default_set = PermissionSet{"default", "", {}};
    const std::string_view kind = row.kind;
    if (kind == "set") {
      manifest.default_set->permissions.emplace_back(row.name);
      continue;
    }
    add_permission_pair(manifest, row.name);
    if (kind == "default") manifest.default_set->permissions.push_back(allow_identifier(row.name));
  }
  return manifests;
}

std::string plugin_command(std::string_view manifest_key, std::string_view command) {
  constexpr std::string_view kCorePrefix = "core:";
  if (manifest_key.substr(0, kCorePrefix.size()) != kCorePrefix) return {};
  std::string out = "plugin:";
  out += manifest_key.substr(kCorePrefix.size());
  out += '|';
  out += command;
  return out;
}

}  // namespace orlim::manifest
