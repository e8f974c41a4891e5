/*
 * Gathers the configuration, package data, access rules, icon and start script into one context.
 * The core and application manifests must be joined before the rules are built, because the
 * capability refers to both. A bad version or a permission that does not resolve ends the process,
 * so callers never get a half-built context.
 */
#include "manifest/app_context.hpp"

#include <cstdio>
#include <cstdlib>

namespace orlim::manifest {

namespace {

[[noreturn]] void fatal(const std::string& what) {
  std::fprintf(stderr, "application context: %s\n", what.c_str());
  // std::abort need not flush open streams.
  std::fflush(stderr);
  std::abort();
}

}  // namespace

AppContext build_app_context(const AssetTable& assets, std::string global_api_script) {
  AppContext ctx;

  AppConfiguration& c = ctx.config;
  c.product_name = std::string(kProductName);
  c.version = std::string(kVersionText);
  c.identifier = std::string(app_identifier());
  c.frontend_dist = "manifest/frontend";
  c.bundle_icons = {"32x32.png", "128x128.png", "128x128@2x.png", "icon.png", "icon.ico"};

  // Only the address is kept, so the table must outlive the context.
  ctx.assets = &assets;

  ctx.package.name = std::string(kProductName);
  auto version = parse_semver(kVersionText);
  if (!version) fatal("version \"" + std::string(kVersionText) + "\": " + version.error());
  ctx.package.version = std::move(*version);
  ctx.package.authors = std::string(kAuthors);
  ctx.package.description = std::string(kDescription);
  ctx.package.package_name = std::string(kPackageName);

  ManifestMap manifests = build_core_manifests();
  manifests.emplace(std::string(kAppAclKey), build_app_acl_manifest());
  auto rules = build_access_rules(app_capability(), std::move(manifests));
  if (!rules) fatal(rules.error());
  ctx.access = std::move(*rules);

  ctx.default_window_icon = &default_window_icon();
  ctx.global_api_scripts.push_back(std::move(global_api_script));
  return ctx;
}

}  // namespace orlim::manifest
