#include "manifest/identity.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "manifest/app_context.hpp"

namespace orlim::manifest {
namespace {

TEST(SemVer, Grammar) {
  struct Row {
    const char* text;
    bool ok;
    SemVer want;
  };
  const std::vector<Row> rows = {
      {"1.0.1", true, {1, 0, 1, "", ""}},
      {"0.0.0", true, {0, 0, 0, "", ""}},
      {"10.20.30", true, {10, 20, 30, "", ""}},
      {"1.0.0-alpha", true, {1, 0, 0, "alpha", ""}},
      {"1.0.0-alpha.1", true, {1, 0, 0, "alpha.1", ""}},
      {"1.0.0-0.3.7", true, {1, 0, 0, "0.3.7", ""}},
      {"1.0.0-x-y-z.--", true, {1, 0, 0, "x-y-z.--", ""}},
      {"1.0.0-alpha+001", true, {1, 0, 0, "alpha", "001"}},
      {"1.0.0+20130313144700", true, {1, 0, 0, "", "20130313144700"}},
      {"1.0.0-beta+exp.sha.5114f85", true, {1, 0, 0, "beta", "exp.sha.5114f85"}},
      {"1.0.0-0alpha", true, {1, 0, 0, "0alpha", ""}},
      {"18446744073709551615.0.0", true, {18446744073709551615ull, 0, 0, "", ""}},
      {"", false, {}},
      {"1", false, {}},
      {"1.0", false, {}},
      {"1.0.1.52", false, {}},
      {"01.0.1", false, {}},
      {"1.00.1", false, {}},
      {"1.0.01", false, {}},
      {"v1.0.1", false, {}},
      {" 1.0.1", false, {}},
      {"1.0.1 ", false, {}},
      {"1.0.1-", false, {}},
      {"1.0.1+", false, {}},
      {"1.0.1-alpha..1", false, {}},
      {"1.0.1-01", false, {}},
      {"1.0.1-alpha_beta", false, {}},
      {"1.0.1+build+again", false, {}},
      {"1.0.1-é", false, {}},
      {"-1.0.1", false, {}},
      {"18446744073709551616.0.0", false, {}},
  };
  for (const Row& r : rows) {
    auto v = parse_semver(r.text);
    ASSERT_EQ(v.ok(), r.ok) << '"' << r.text << '"';
    if (r.ok) {
      EXPECT_EQ(*v, r.want) << r.text;
    } else {
      EXPECT_FALSE(v.error().empty());
    }
  }
}

TEST(AppContext, IdentityAndConfiguration) {
  // Built off the main thread, as start-up does.
  AppContext ctx;
  std::thread([&] { ctx = build_app_context(embedded_assets(), "/* api */"); }).join();

  EXPECT_EQ(ctx.config.product_name, "Orlim-remote-sensing");
  EXPECT_EQ(ctx.config.version, "1.0.1");
  const std::string id = ctx.config.identifier;
  const std::string tail = ".desktop.remote-sensing";
  ASSERT_GT(id.size(), tail.size());
  EXPECT_EQ(id.substr(id.size() - tail.size()), tail);
  EXPECT_EQ(ctx.config.bundle_icons,
            (std::vector<std::string>{"32x32.png", "128x128.png", "128x128@2x.png", "icon.png", "icon.ico"}));
  EXPECT_TRUE(ctx.config.windows.empty());
  EXPECT_TRUE(ctx.config.global_api);
  EXPECT_FALSE(ctx.config.content_security_policy.has_value());
  EXPECT_TRUE(ctx.config.plugins.is_object() && ctx.config.plugins.empty());

  EXPECT_EQ(ctx.package.name, "Orlim-remote-sensing");
  EXPECT_EQ(ctx.package.version, (SemVer{1, 0, 1, "", ""}));
  EXPECT_EQ(ctx.package.authors, "Orlim");
  EXPECT_EQ(ctx.package.description, "Orlim desktop standalone \xE2\x80\x94 remote-sensing");
  EXPECT_EQ(ctx.package.description.size(), 43u);
  EXPECT_EQ(ctx.package.package_name, "orlim_remote_sensing");

  EXPECT_EQ(ctx.assets, &embedded_assets());
  ASSERT_NE(ctx.default_window_icon, nullptr);
  EXPECT_EQ(ctx.default_window_icon->width, 32);
  EXPECT_EQ(ctx.global_api_scripts, std::vector<std::string>{"/* api */"});
  EXPECT_EQ(ctx.access.allowed.size(), 148u);
}

}  // namespace
}  // namespace orlim::manifest
