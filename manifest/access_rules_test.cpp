/*
 * Checks the access rules from the raw command data up to the final answer for a caller. The data
 * tests pin the command flags, the manifests built from them and the exact counts, so a change to
 * a table shows up as a changed number. The caller tests then ask the finished rules about
 * combinations of command, window label, address and local flag. Most tests read one shared
 * context, while those that open a panel family build their own, because opening changes the
 * tables. The last tests take the label and URL patterns by themselves.
 */
#include "manifest/access_rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "build_config.hpp"
#include "manifest/app_context.hpp"
#include "manifest/data_tables.hpp"

namespace orlim::manifest {
namespace {

// Built on first use and then shared, const so that no test can change it for the others. A build
// failure aborts the whole test program, because build_app_context does not return errors.
const AppContext& context() {
  static const AppContext ctx = build_app_context(embedded_assets());
  return ctx;
}

// `host` is pasted in as it stands, so callers can also pass a port or user info: "user:pw@" plus
// a host gives an address with both.
std::string https(const std::string& host, const std::string& rest = "/") { return "https://" + host + rest; }

std::string upper(std::string s) {
  // The parameter is unsigned char because std::toupper is undefined for negative values other
  // than EOF, which a plain char can hold.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// `name` takes no part in the check; it is printed when the row fails.
struct AccessRow {
  const char* name;
  std::string command;
  std::string label;
  std::string url;
  bool local;
  bool admitted;
};

TEST(AccessRules, CallerTable) {
  const std::string host = build::kPlatformHost;
  const std::string domain = build::kPlatformDomain;
  const std::string globe = build::kGlobeHost;
  // The path and query are there to show that the patterns, which carry neither, still match a
  // full page address.
  const std::string page = https(host, "/app/remote-sensing?standalone=1&sv=1.0.1.52");
  const std::string local_page = "orlim://localhost/index.html";
  const std::vector<AccessRow> rows = {
      {"main on the platform host", "orlim_window_ctl", "main", page, false, true},
      {"default label of opened windows", "orlim_window_ctl", "orlim-game", page, false, false},
      {"battle label with nothing after the dash", "orlim_window_ctl", "orlim-battle-", page, false, true},
      {"battle label with a suffix", "fm_list", "orlim-battle-42", page, false, true},
      {"private label with nothing after the dash", "orlim_window_ctl", "private-", page, false, true},
      {"label case matters", "orlim_window_ctl", "Main", page, false, false},
      {"label must match whole", "orlim_window_ctl", "main2", page, false, false},
      {"splash window on a remote page", "orlim_window_ctl", "splash", page, false, false},
      {"empty label", "orlim_window_ctl", "", page, false, false},
      {"http on the platform host", "orlim_window_ctl", "main", "http://" + host + "/", false, false},
      {"bare platform domain", "orlim_window_ctl", "main", https(domain), false, false},
      {"other port", "orlim_window_ctl", "main", https(host + ":8443"), false, false},
      {"explicit default port", "orlim_window_ctl", "main", https(host + ":443", "/x"), false, true},
      {"evil glued to the domain", "orlim_window_ctl", "main", https("evil" + domain), false, false},
      {"platform host as a prefix of another host", "orlim_window_ctl", "main", https(host + ".evil.example"),
       false, false},
      {"a subdomain", "orlim_window_ctl", "main", https("maps." + domain, "/a?b#c"), false, true},
      {"a deeper subdomain", "orlim_window_ctl", "main", https("a.b." + domain), false, true},
      {"the globe host", "orlim_window_ctl", "main", https(globe), false, true},
      {"upper-case host", "orlim_window_ctl", "main", "HTTPS://" + upper(host) + "/", false, true},
      {"user info does not change the host", "orlim_window_ctl", "main", https("user:pw@" + host), false, true},
      {"host hidden in user info", "orlim_window_ctl", "main", "https://" + host + "@evil.example/", false,
       false},
      {"an address that does not parse", "orlim_window_ctl", "main", "https://[bad/", false, false},
      {"no address", "orlim_window_ctl", "main", "", false, false},
      {"a file page", "orlim_window_ctl", "main", "file:///etc/passwd", false, false},
      {"local page in main", "orlim_window_ctl", "main", local_page, true, true},
      {"local page in splash", "orlim_window_ctl", "splash", "orlim://localhost/splash.html", true, false},
      {"local flag wins over a granted address", "orlim_window_ctl", "splash", page, true, false},
      {"security suite is never granted", "status", "main", page, false, false},
      {"security suite from a local page", "av_scan", "main", local_page, true, false},
      {"optimizer is never granted", "opt_clean", "main", page, false, false},
      {"browser-app command passes the check", "mivo_devtools", "main", page, false, true},
      {"window plugin query", "plugin:window|title", "main", page, false, true},
      {"window plugin setter is not in its default set", "plugin:window|set_title", "main", page, false, false},
      {"tray plugin command passes the check", "plugin:tray|new", "main", page, false, true},
      {"plugin command from a refused label", "plugin:window|title", "orlim-game", page, false, false},
      {"command name case matters", "Orlim_window_ctl", "main", page, false, false},
      {"command name with white space", " orlim_window_ctl", "main", page, false, false},
      {"unknown command", "orlim_nothing", "main", page, false, false},
  };
  for (const AccessRow& r : rows) {
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
    EXPECT_EQ(context().access.allows(r.command, r.label, r.url, r.local), r.admitted) << r.name;
  }
}

// The two families no manifest grants are callable once their family is opened (start-up
// does so in their own panel's build), from the main window on the platform host only;
// without it the tables stay plain.
TEST(AccessRules, AGrantedPanelFamilyOpensToTheMainWindowOnly) {
  const std::string host = orlim::build::kPlatformHost;
  const std::string page = https(host, "/app/security-suite?standalone=1");
  const std::string suite = "security_suite";
  const std::string optimizer = "pc_optimizer";
  // Left empty to mark rows that run with no family opened; the loop below skips the grant for it.
  const std::string none;
  // `family` points at the locals above, which outlive the rows, and its text is also the key into
  // `built`.
  struct Row {
    const char* name;
    const std::string* family;
    const char* command;
    std::string label;
    std::string url;
    bool local;
    bool admitted;
  };
  // An opened command has a single entry, "main" on the platform host, so the globe host,
  // subdomains, battle windows and local pages stay refused. "orlim_window_ctl" is granted by the
  // capability and keeps its four entries, which is why it still answers a battle window on the
  // globe host.
  const std::vector<Row> rows = {
      {"suite command once the suite is opened", &suite, "status", "main", page, false, true},
      {"every suite command", &suite, "fw_set_rule", "main", page, false, true},
      {"not from another window", &suite, "av_scan", "orlim-battle-1", page, false, false},
      {"not from a private window", &suite, "av_scan", "private-x", page, false, false},
      {"not from a local page", &suite, "av_scan", "main", "orlim://localhost/index.html", true, false},
      {"not from the globe host", &suite, "status", "main", https(orlim::build::kGlobeHost), false, false},
      {"not from another host under the domain", &suite, "status", "main",
       https(std::string("x.") + orlim::build::kPlatformDomain), false, false},
      {"not over http", &suite, "status", "main", "http://" + host + "/", false, false},
      {"the optimizer stays refused when the suite is opened", &suite, "opt_clean", "main", page, false, false},
      {"granted commands keep every entry", &suite, "orlim_window_ctl", "orlim-battle-1",
       https(orlim::build::kGlobeHost), false, true},
      {"optimizer command once the optimizer is opened", &optimizer, "opt_clean", "main", page, false, true},
      {"the suite stays refused when the optimizer is opened", &optimizer, "status", "main", page, false, false},
      {"the suite when nothing is opened", &none, "status", "main", page, false, false},
  };
  // One context per family, made when a row first needs it. Sharing one between families would let
  // the suite's grant leak into the optimizer rows.
  std::map<std::string, AppContext> built;
  for (const Row& r : rows) {
    auto it = built.find(*r.family);
    if (it == built.end()) {
      it = built.emplace(*r.family, build_app_context(embedded_assets())).first;
      if (!r.family->empty()) {
        // Runs once per family, straight after the build. If it fails the remaining rows would
        // mean nothing, so the test stops.
        ASSERT_TRUE(grant_panel_family(it->second.access, *r.family).ok());
      }
    }
    EXPECT_EQ(it->second.access.allows(r.command, r.label, r.url, r.local), r.admitted) << r.name;
  }
  // Sizes catch what the rows cannot: a name opened by mistake would raise the count. The suite
  // adds 23 commands and the optimizer 5, together the 28 names of kNeverGranted.
  EXPECT_EQ(built.at(none).access.allowed.size(), context().access.allowed.size());
  EXPECT_EQ(built.at(suite).access.allowed.size(), context().access.allowed.size() + 23);
  EXPECT_EQ(built.at(optimizer).access.allowed.size(), context().access.allowed.size() + 5);
}

// A family whose commands the capability grants already, or a name of no family, has
// nothing to open: a fault of the tables that stops the start.
TEST(AccessRules, OpeningAFamilyWithNothingToOpenFails) {
  // The family text is compared exactly: "security-suite" with a dash is not the "security_suite"
  // opened above.
  for (const char* family : {"file_manager", "security-suite", ""}) {
    // A fresh context for each name, so that one wrongly opened family cannot affect the next
    // check.
    AppContext ctx = build_app_context(embedded_assets());
    auto opened = grant_panel_family(ctx.access, family);
    ASSERT_FALSE(opened.ok()) << family;
    EXPECT_EQ(opened.error(), "no command of family " + std::string(family) + " waits for its panel's grant");
    // A failed opening must also leave the table as large as it was.
    EXPECT_EQ(ctx.access.allowed.size(), context().access.allowed.size());
  }
}

// The names as the manifest lists them, in byte order.
const std::vector<std::string> kOwnGranted = {
    "fm_copy", "fm_list", "fm_mkdir", "fm_move", "fm_new_file", "fm_open", "fm_preview", "fm_props",
    "fm_rename", "fm_roots", "fm_search", "fm_trash", "mivo_devtools", "mivo_private_window",
    "mivo_set_options", "orlim_app_ready", "orlim_gate_open", "orlim_gate_show", "orlim_open_app_window",
    "orlim_open_window", "orlim_plenor_begin", "orlim_plenor_cancel", "orlim_plenor_chunk",
    "orlim_plenor_install", "orlim_plenor_installed", "orlim_plenor_launch", "orlim_rd_info",
    "orlim_rd_new_password", "orlim_rd_set_password", "orlim_rd_start", "orlim_signin_forget",
    "orlim_signin_forget_here", "orlim_signin_mint", "orlim_signin_share", "orlim_signin_state",
    "orlim_update_begin", "orlim_update_chunk", "orlim_update_install", "orlim_window_ctl", "pty_kill",
    "pty_resize", "pty_shells", "pty_spawn", "pty_write", "sysmon_app_windows", "sysmon_gpus", "sysmon_kill",
    "sysmon_priority", "sysmon_processes", "sysmon_run", "sysmon_services", "sysmon_snapshot",
    "sysmon_startup", "tts_available", "tts_speak", "tts_stop"};

// The first 23 names, up to "history", are the suite's and the last 5 the optimizer's. Being a
// set, the order here is free, unlike in kOwnGranted.
const std::set<std::string> kNeverGranted = {
    "status", "av_scan", "av_update", "av_quarantine", "av_quarantine_list", "av_quarantine_restore",
    "av_quarantine_delete", "rt_protect", "usb_scan", "download_check", "net_inspect", "fw_rules",
    "fw_set_rule", "shield_folders", "shield_add", "shield_remove", "exclusions", "exclusion_add",
    "exclusion_remove", "schedule", "schedule_add", "schedule_remove", "history", "opt_disk_usage",
    "opt_services", "opt_startup", "opt_scan_junk", "opt_clean"};

// Sorts every row by its two flags. Three combinations are expected; the fourth, neither granted
// nor handled, fails at once.
TEST(CommandData, GrantedAndHandledFlags) {
  std::set<std::string> not_granted, granted_unhandled;
  std::size_t granted_handled = 0;
  for (std::size_t i = 0; i < data::kCommandCount; ++i) {
    const data::CommandRow& c = data::kCommands[i];
    if (!c.granted) {
      not_granted.insert(c.name);
      // A command that is not granted must still be handled, since grant_panel_family skips
      // unhandled rows and could never open it.
      EXPECT_TRUE(c.handled) << c.name;
    } else if (c.handled) {
      ++granted_handled;
    } else {
      granted_unhandled.insert(c.name);
    }
    // The two columns must agree in both directions: "-" in `runs` exactly when the command is not
    // handled.
    EXPECT_EQ(std::string(c.runs) == "-", !c.handled) << c.name;
  }
  // Compares vectors, so the order counts as well as the names.
  EXPECT_EQ(granted_own_commands(), kOwnGranted);
  // 53 handled and the 3 unhandled below make the 56 names of kOwnGranted.
  EXPECT_EQ(granted_handled, 53u);
  EXPECT_EQ(granted_unhandled, (std::set<std::string>{"mivo_devtools", "mivo_private_window", "mivo_set_options"}));
  EXPECT_EQ(not_granted, kNeverGranted);
}

TEST(AppAclManifest, AllowAndDenyPerCommand) {
  const PermissionManifest m = build_app_acl_manifest();
  EXPECT_FALSE(m.default_set.has_value());
  EXPECT_TRUE(m.sets.empty());
  // One allow- and one deny- permission for each of the 56 granted commands: 2 * 56 = 112.
  EXPECT_EQ(m.permissions.size(), 112u);
  // Every allow- sorts before every deny-.
  bool seen_deny = false;
  // The map iterates in byte order, so once a deny- has been seen no allow- may follow.
  for (const auto& [id, p] : m.permissions) {
    const bool deny = id.rfind("deny-", 0) == 0;
    EXPECT_TRUE(deny || id.rfind("allow-", 0) == 0) << id;
    EXPECT_FALSE(seen_deny && !deny) << id;
    seen_deny = seen_deny || deny;
    EXPECT_EQ(p.identifier, id);
    // Exactly one command in total, on either the allowed or the denied side.
    EXPECT_EQ(p.allowed_commands.size() + p.denied_commands.size(), 1u) << id;
  }
  struct Row {
    const char* id;
    std::vector<std::string> allowed, denied;
  };
  // Identifiers use dashes where commands use underscores, and the command keeps its own spelling.
  // The two "forget" rows show that a name which is the start of another still maps to itself
  // alone.
  const std::vector<Row> rows = {
      {"allow-fm-new-file", {"fm_new_file"}, {}},
      {"deny-fm-new-file", {}, {"fm_new_file"}},
      {"allow-orlim-signin-forget-here", {"orlim_signin_forget_here"}, {}},
      {"allow-orlim-signin-forget", {"orlim_signin_forget"}, {}},
      {"deny-mivo-devtools", {}, {"mivo_devtools"}},
  };
  for (const Row& r : rows) {
    auto it = m.permissions.find(r.id);
    ASSERT_NE(it, m.permissions.end()) << r.id;
    EXPECT_EQ(it->second.allowed_commands, r.allowed) << r.id;
    EXPECT_EQ(it->second.denied_commands, r.denied) << r.id;
  }
  // Without such a permission, a capability that named one of these would fail to resolve instead
  // of granting it.
  EXPECT_EQ(m.permissions.count("allow-av-scan"), 0u);
  EXPECT_EQ(m.permissions.count("allow-opt-clean"), 0u);
}

TEST(CoreManifests, DefaultSetsAndPermissions) {
  const ManifestMap core = build_core_manifests();
  struct Row {
    const char* key;
    std::size_t default_entries, commands;
  };
  // The columns are the length of the default set and the number of commands. The rows follow the
  // map's key order, because the loop walks both side by side.
  const std::vector<Row> rows = {
      {"core", 9, 0},        {"core:app", 8, 15},      {"core:event", 4, 4},
      {"core:image", 5, 5},  {"core:menu", 22, 22},    {"core:path", 8, 8},
      {"core:resources", 1, 1}, {"core:tray", 12, 12}, {"core:webview", 4, 18},
      {"core:window", 28, 78},
  };
  // Has to stop the test on a mismatch, since the iterator below would otherwise run past the end
  // of a shorter map.
  ASSERT_EQ(core.size(), rows.size());
  auto it = core.begin();
  std::size_t permissions = 0;
  for (const Row& r : rows) {
    ASSERT_EQ(it->first, r.key);
    const PermissionManifest& m = it->second;
    ASSERT_TRUE(m.default_set.has_value()) << r.key;
    EXPECT_EQ(m.default_set->identifier, "default");
    EXPECT_EQ(m.default_set->description, "");
    EXPECT_EQ(m.default_set->permissions.size(), r.default_entries) << r.key;
    // Each command has an allow- and a deny- form, so "core:window" with 78 commands holds 156
    // permissions.
    EXPECT_EQ(m.permissions.size(), 2 * r.commands) << r.key;
    for (const std::string& entry : m.default_set->permissions) {
      // A default set may only grant; a deny- in it would refuse the command to everyone who takes
      // the set.
      EXPECT_NE(entry.rfind("deny-", 0), 0u) << r.key << " " << entry;
      // The entries of "core" refer to default sets of other manifests, so they are not found
      // among its own permissions.
      if (std::string(r.key) != "core") {
        EXPECT_EQ(m.permissions.count(entry), 1u) << r.key << " " << entry;
      }
    }
    permissions += m.permissions.size();
    ++it;
  }
  // The commands column adds up to 163, and 2 * 163 = 326.
  EXPECT_EQ(permissions, 326u);

  EXPECT_EQ(core.at("core").default_set->permissions,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  const PermissionManifest& window = core.at("core:window");
  EXPECT_EQ(window.default_set->permissions.front(), "allow-get-all-windows");
  EXPECT_EQ(window.default_set->permissions.back(), "allow-internal-toggle-maximize");
  // These exist as permissions but are left out of the default set, so a page gets them only if
  // the capability names them.
  for (const char* id : {"allow-set-title", "allow-close", "allow-minimize"}) {
    EXPECT_EQ(window.permissions.count(id), 1u) << id;
    const auto& set = window.default_set->permissions;
    EXPECT_EQ(std::find(set.begin(), set.end(), id), set.end()) << id;
  }
  // A name of many words checks that every underscore is turned into a dash in the identifier.
  const Permission& tray = core.at("core:tray").permissions.at("allow-set-show-menu-on-left-click");
  EXPECT_EQ(tray.allowed_commands, std::vector<std::string>{"set_show_menu_on_left_click"});
  EXPECT_TRUE(tray.denied_commands.empty());
  EXPECT_EQ(core.at("core:window").permissions.at("deny-get-all-windows").denied_commands,
            std::vector<std::string>{"get_all_windows"});
}

// Looks at the finished table itself, where the caller tests see only yes or no.
TEST(ResolvedCommandTable, EveryCommandHasTheFourEntries) {
  const AccessRules& rules = context().access;
  EXPECT_TRUE(rules.has_app_manifest);
  // The capability names no deny- permission, so nothing may land here.
  EXPECT_TRUE(rules.denied.empty());
  // Ten core manifests and the application's own. "__app-acl__" comes first because an underscore
  // sorts before "c".
  ASSERT_EQ(rules.manifests.size(), 11u);
  EXPECT_EQ(rules.manifests.begin()->first, "__app-acl__");
  std::size_t permissions = 0;
  for (const auto& [key, m] : rules.manifests) permissions += m.permissions.size();
  // 326 core permissions and 112 of the application: 438.
  EXPECT_EQ(permissions, 438u);

  // 56 own commands and 92 from the core default sets: 148.
  EXPECT_EQ(rules.allowed.size(), 148u);
  std::map<std::string, std::size_t> per_plugin;
  std::vector<std::string> own;
  for (const auto& [name, entries] : rules.allowed) {
    if (name.rfind("plugin:", 0) == 0) {
      // Cuts out the text between "plugin:" (7 characters) and the bar: in "plugin:window|title"
      // the bar is at 13, so 13 - 7 = 6 characters give "window".
      ++per_plugin[name.substr(7, name.find('|') - 7)];
    } else {
      own.push_back(name);
    }
    // One local entry and three remote ones. It must be an ASSERT, because the loop below indexes
    // up to 3.
    ASSERT_EQ(entries.size(), 4u) << name;
    EXPECT_FALSE(entries[0].remote.has_value()) << name;
    const std::vector<std::string> urls = {"https://" + std::string(build::kPlatformHost),
                                           "https://" + std::string(build::kGlobeHost),
                                           "https://*." + std::string(build::kPlatformDomain)};
    for (std::size_t i = 0; i < 4; ++i) {
      if (i > 0) {
        ASSERT_TRUE(entries[i].remote.has_value()) << name;
        // Entry 0 is the local one, so the entry at `i` belongs to the address at `i - 1`.
        EXPECT_EQ(entries[i].remote->text(), urls[i - 1]) << name;
      }
      std::vector<std::string> windows;
      for (const LabelPattern& p : entries[i].window_patterns) windows.push_back(p.text());
      EXPECT_EQ(windows, (std::vector<std::string>{"main", "orlim-battle-*", "private-*"})) << name;
      EXPECT_TRUE(entries[i].webview_patterns.empty()) << name;
    }
  }
  // The names were collected in map order, which is byte order, so they can be compared directly
  // with the sorted list.
  EXPECT_EQ(own, kOwnGranted);
  // These equal the default set lengths in CoreManifests; a smaller number would mean that two
  // entries named the same command.
  EXPECT_EQ(per_plugin, (std::map<std::string, std::size_t>{{"app", 8}, {"event", 4}, {"image", 5}, {"menu", 22},
                                                            {"path", 8}, {"resources", 1}, {"tray", 12},
                                                            {"webview", 4}, {"window", 28}}));
  for (const char* name : {"plugin:window|get_all_windows", "plugin:app|name", "plugin:app|version",
                           "plugin:app|identifier", "plugin:event|emit_to", "plugin:path|is_absolute",
                           "plugin:tray|set_show_menu_on_left_click", "plugin:webview|internal_toggle_devtools"}) {
    EXPECT_EQ(rules.allowed.count(name), 1u) << name;
  }
  // Commands outside the default sets must be absent altogether, as a missing name is what refuses
  // them.
  for (const char* name : {"plugin:app|app_hide", "plugin:webview|print", "plugin:window|close"}) {
    EXPECT_EQ(rules.allowed.count(name), 0u) << name;
  }
}

TEST(ResolvePermissions, ReferencesThatDoNotResolve) {
  const ManifestMap manifests = build_core_manifests();
  // Each fails differently: no manifest of that key, no such permission, a bare name that belongs
  // to "__app-acl__", which these manifests lack, and an id that is neither set nor permission.
  for (const char* ref : {"core:nothing:default", "core:window:allow-nothing", "allow-fm-list", "core:window:other"}) {
    EXPECT_FALSE(resolve_permissions(manifests, {ref}).ok()) << ref;
  }
  auto denied = resolve_permissions(manifests, {"core:window:deny-set-title"});
  ASSERT_TRUE(denied.ok());
  // A deny- permission fills only the denied side and does not need a matching allow-.
  EXPECT_EQ(denied->denied, std::set<std::string>{"plugin:window|set_title"});
  EXPECT_TRUE(denied->allowed.empty());
}

TEST(AccessRules, GrantedDenyPermissionRefuses) {
  Capability c = app_capability();
  // "title" is now both allowed, through "core:default", and denied, for the same windows and
  // pages.
  c.permissions.push_back("core:window:deny-title");
  ManifestMap manifests = build_core_manifests();
  // Needed because the capability also names the allow- permissions of the own commands, which
  // would not resolve without this manifest.
  manifests.emplace("__app-acl__", build_app_acl_manifest());
  auto rules = build_access_rules(c, std::move(manifests));
  ASSERT_TRUE(rules.ok()) << rules.error();
  const std::string page = https(build::kPlatformHost);
  EXPECT_FALSE(rules->allows("plugin:window|title", "main", page, false));
  // The deny touches one command; its neighbour from the same manifest stays callable.
  EXPECT_TRUE(rules->allows("plugin:window|scale_factor", "main", page, false));
}

TEST(LabelPattern, Wildcards) {
  struct Row {
    const char* pattern;
    const char* label;
    bool match;
  };
  // The fixed parts must appear in order without sharing characters: "a*a" needs two of them, so
  // "a" fails. An empty pattern matches just the empty label, case counts, and `?` is an ordinary
  // character, so "*?" does not match "x".
  const std::vector<Row> rows = {
      {"main", "main", true},       {"main", "mai", false},         {"*", "", true},
      {"*", "anything", true},      {"", "", true},                 {"", "x", false},
      {"a*b*c", "abc", true},       {"a*b*c", "aXXbYYc", true},     {"a*b*c", "acb", false},
      {"a*a", "a", false},          {"a*a", "aa", true},            {"*-*", "orlim-battle-1", true},
      {"private-*", "Private-1", false}, {"*?", "x", false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(LabelPattern::compile(r.pattern).matches(r.label), r.match) << r.pattern << " / " << r.label;
  }
}

TEST(UrlPattern, OnlyTheSubsetCompiles) {
  for (const char* ok : {"https://app.example", "https://app.example/", "https://*.example", "https://*.example/*",
                         "wss://a.b"}) {
    EXPECT_TRUE(UrlPattern::compile(ok).ok()) << ok;
  }
  // Ports, user info, paths, queries, upper case, a missing scheme or host, and a star inside a
  // label are errors. Refusing them keeps a pattern from looking narrower or wider than what is
  // matched.
  for (const char* bad : {"https://app.example:8443", "https://user@app.example", "https://app.example/path",
                          "https://app.example/?q", "https://App.example", "app.example", "https://", "https://*.",
                          "https://a*.example", "HTTPS://app.example", "://app.example"}) {
    EXPECT_FALSE(UrlPattern::compile(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace orlim::manifest
