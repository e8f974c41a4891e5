/*
 * Turns a capability into two tables keyed by command name, allowed and denied, and answers calls
 * from them. Building compiles the patterns first, then follows permission references through sets
 * down to command names, and gives every name the same list of grant entries. At call time a
 * command has to be in the allowed table, no denied entry may admit the caller, and one allowed
 * entry must. Failures while building come back as errors, while a refused call is plain false.
 * Between calls the code keeps just the last parsed page address of each thread.
 */
#include "manifest/access_rules.hpp"

#include "build_config.hpp"
#include "manifest/data_tables.hpp"

namespace orlim::manifest {

Capability app_capability() {
  Capability c;
  c.windows = {"main", "orlim-battle-*", "private-*"};
  c.local = true;
  // The `*.` pattern covers hosts below the platform domain, not the bare domain itself.
  c.remote_urls = {std::string("https://") + orlim::build::kPlatformHost,
                   std::string("https://") + orlim::build::kGlobeHost,
                   std::string("https://*.") + orlim::build::kPlatformDomain};
  c.permissions.push_back("core:default");
  for (const std::string& command : granted_own_commands()) c.permissions.push_back(allow_identifier(command));
  return c;
}

bool GrantEntry::admits(std::string_view label, const Url* url, bool local) const {
  // A local call needs an entry without `remote` and a remote call one with it. Mixed pairs stop
  // here, so a local page gains nothing from a URL grant.
  if (local != !remote.has_value()) return false;
  if (remote && (url == nullptr || !remote->matches(*url))) return false;
  // The layer has one web view per window, labelled like its window.
  for (const LabelPattern& p : webview_patterns) {
    if (p.matches(label)) return true;
  }
  // One match in either list is enough; an entry with both lists empty admits nobody.
  for (const LabelPattern& p : window_patterns) {
    if (p.matches(label)) return true;
  }
  return false;
}

namespace {

// Every call of a page asks with its page's address, which changes only when the page
// does: the last one parsed is kept, one per thread.
const Url* parsed_page(std::string_view url) {
  thread_local std::string last_text;
  thread_local std::optional<Url> last;
  thread_local bool filled = false;
  // `filled` tells the initial empty text from a real empty address. A failed parse is kept too,
  // so the same bad address yields null again without another parse.
  if (!filled || url != last_text) {
    last_text.assign(url);
    // Cleared before parsing, or a bad address would inherit the previous page's URL and with it
    // that page's grants.
    last.reset();
    if (auto parsed = parse_url(url)) last = std::move(*parsed);
    filled = true;
  }
  // Points into this thread's slot, so it holds until the thread asks about a different address.
  return last ? &*last : nullptr;
}

}  // namespace

bool AccessRules::allows(std::string_view command, std::string_view label, std::string_view url,
                         bool local) const {
  auto d = denied.find(command);
  auto a = allowed.find(command);
  if (a == allowed.end()) return false;
  const Url* page_url = local ? nullptr : parsed_page(url);
  // Denied entries are tried first, so a deny outweighs any allow for the same caller.
  if (d != denied.end()) {
    for (const GrantEntry& entry : d->second) {
      if (entry.admits(label, page_url, local)) return false;
    }
  }
  for (const GrantEntry& entry : a->second) {
    if (entry.admits(label, page_url, local)) return true;
  }
  return false;
}

namespace {

struct Resolver {
  const ManifestMap& manifests;
  ResolvedCommands out;
  int depth = 0;

  void add_commands(const std::string& key, const Permission& p) {
    for (const std::string& c : p.allowed_commands) out.allowed.insert(command_name(key, c));
    for (const std::string& c : p.denied_commands) out.denied.insert(command_name(key, c));
  }

  static std::string command_name(const std::string& key, const std::string& command) {
    return key == kAppAclKey ? command : plugin_command(key, command);
  }

  // `ref` is bare (inside `current`) or "{key}:{id}".
  Result<void> resolve(const std::string& current, const std::string& ref) {
    // Counts the references open at once: the ninth nested level fails, which also ends sets that
    // refer to each other in a circle.
    if (++depth > 8) return err("permission sets nest too deep at \"" + ref + "\"");
    std::string key = current;
    std::string id = ref;
    // Keys hold colons themselves, so the last one splits: "core:window:deny-title" gives key
    // "core:window" and id "deny-title".
    std::size_t colon = ref.rfind(':');
    if (colon != std::string::npos) {
      key = ref.substr(0, colon);
      id = ref.substr(colon + 1);
    }
    auto m = manifests.find(key);
    if (m == manifests.end()) return err("no permission manifest \"" + key + "\" for \"" + ref + "\"");
    const PermissionManifest& manifest = m->second;
    const PermissionSet* set = nullptr;
    if (id == "default" && manifest.default_set) {
      set = &*manifest.default_set;
    } else if (auto s = manifest.sets.find(id); s != manifest.sets.end()) {
      set = &s->second;
    }
    if (set != nullptr) {
      for (const std::string& entry : set->permissions) {
        // A bare entry belongs to the manifest that holds the set, hence `key` and not `current`.
        auto r = resolve(key, entry);
        if (!r) return r;
      }
    } else if (auto p = manifest.permissions.find(id); p != manifest.permissions.end()) {
      if (key != kAppAclKey && plugin_command(key, "").empty()) {
        return err("permission \"" + ref + "\" belongs to no plugin");
      }
      add_commands(key, p->second);
    } else {
      return err("unknown permission \"" + ref + "\"");
    }
    --depth;
    return {};
  }
};

}  // namespace

Result<ResolvedCommands> resolve_permissions(const ManifestMap& manifests,
                                             const std::vector<std::string>& permissions) {
  Resolver r{manifests, {}, 0};
  for (const std::string& p : permissions) {
    auto ok = r.resolve(std::string(kAppAclKey), p);
    if (!ok) return std::move(ok).take_error();
  }
  return std::move(r.out);
}

Result<AccessRules> build_access_rules(const Capability& capability, ManifestMap manifests) {
  // Compile every pattern once up front so that a bad one fails the build of the rules.
  std::vector<LabelPattern> windows;
  for (const std::string& w : capability.windows) windows.push_back(LabelPattern::compile(w));
  std::vector<LabelPattern> webviews;
  for (const std::string& w : capability.webviews) webviews.push_back(LabelPattern::compile(w));
  std::vector<UrlPattern> urls;
  for (const std::string& u : capability.remote_urls) {
    auto p = UrlPattern::compile(u);
    if (!p) return std::move(p).take_error();
    urls.push_back(std::move(*p));
  }

  auto resolved = resolve_permissions(manifests, capability.permissions);
  if (!resolved) return std::move(resolved).take_error();

  // The local entry comes first, then one per URL in capability order; app_capability yields 1 + 3
  // = 4 for each command.
  auto entries_for = [&] {
    std::vector<GrantEntry> entries;
    if (capability.local) entries.push_back(GrantEntry{std::nullopt, windows, webviews});
    for (const UrlPattern& u : urls) entries.push_back(GrantEntry{u, windows, webviews});
    return entries;
  };

  AccessRules rules;
  for (const std::string& c : resolved->allowed) rules.allowed.emplace(c, entries_for());
  for (const std::string& c : resolved->denied) rules.denied.emplace(c, entries_for());
  // Has to be read before the manifests are moved away on the next line.
  rules.has_app_manifest = manifests.count(std::string(kAppAclKey)) != 0;
  rules.manifests = std::move(manifests);
  return rules;
}

Result<void> grant_panel_family(AccessRules& rules, std::string_view family) {
  auto platform = UrlPattern::compile(std::string("https://") + orlim::build::kPlatformHost);
  if (!platform) return std::move(platform).take_error();
  const GrantEntry entry{*platform, {LabelPattern::compile("main")}, {}};
  bool any = false;
  for (std::size_t i = 0; i < data::kCommandCount; ++i) {
    const data::CommandRow& c = data::kCommands[i];
    if (!c.handled || c.granted || std::string_view(c.family) != family) continue;
    rules.allowed[c.name] = {entry};
    any = true;
  }
  // Nothing was written to the table in this case, so a failed call leaves the rules as they were.
  if (!any) return err("no command of family " + std::string(family) + " waits for its panel's grant");
  return {};
}

}  // namespace orlim::manifest
