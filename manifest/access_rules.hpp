// The capability and what it resolves to: which window labels and pages may call which
// command. The web-view layer asks `AccessRules::allows` before it reads any argument.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "manifest/patterns.hpp"
#include "manifest/permissions.hpp"

namespace orlim::manifest {

// The build-time grant, before resolution.
struct Capability {
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool local = false;
  std::vector<std::string> remote_urls;
  std::vector<std::string> permissions;
};

// The shell's one capability: windows "main", "orlim-battle-*", "private-*"; local pages;
// https on the platform host, the globe host and any host under the platform domain;
// `core:default` and every granted own command's allow- permission.
Capability app_capability();

struct GrantEntry {
  std::optional<UrlPattern> remote;  // none: the entry is for local pages
  std::vector<LabelPattern> window_patterns;
  std::vector<LabelPattern> webview_patterns;

  // `url`: the page's parsed address, or null for a local page or one that does not parse.
  bool admits(std::string_view label, const Url* url, bool local) const;
};

using ResolvedCommandTable = std::map<std::string, std::vector<GrantEntry>, std::less<>>;

struct AccessRules {
  ManifestMap manifests;
  ResolvedCommandTable allowed;
  ResolvedCommandTable denied;
  bool has_app_manifest = false;

  // Whether a page in the window `label` may call `command`. `local`: the page is served
  // from the asset scheme, and `url` is then not looked at; otherwise `url` is the page's
  // committed address. A name outside the table, in any case or spelling, is refused.
  bool allows(std::string_view command, std::string_view label, std::string_view url, bool local) const;
};

// The commands a capability's permissions grant or deny, resolved through `manifests`.
// A bare permission identifier belongs to "__app-acl__"; "{key}:{id}" names the
// permission or set `id` of the manifest `key`.
struct ResolvedCommands {
  std::set<std::string> allowed;
  std::set<std::string> denied;
};
Result<ResolvedCommands> resolve_permissions(const ManifestMap& manifests,
                                             const std::vector<std::string>& permissions);

// Manifests, both tables and the flag, from the capability. Errors name the pattern or
// permission that does not resolve.
Result<AccessRules> build_access_rules(const Capability& capability, ManifestMap manifests);

// Opens the commands of `family` (the family column of commands.tsv) that the capability
// does not grant to the main window on the platform host. Start-up calls it in the build of
// such a family's own panel, and only there (the family declares both facts); every other
// build keeps the tables exactly as the capability resolves them. Fails for a family with
// no such command.
Result<void> grant_panel_family(AccessRules& rules, std::string_view family);

}  // namespace orlim::manifest
