/*
 * Checks the own-page rule with a table of addresses and labels, then through a fake window whose
 * address and life change between calls. Each refused row differs from an accepted page in one
 * respect, so a failure points at the part of the rule that broke.
 */
#include "commands/gates.hpp"

#include <gtest/gtest.h>

#include "testing/fakes.hpp"

namespace orlim {
namespace {

// Carries a path and a query, so the accepted rows also show that neither has to match.
constexpr const char* kPanel = "https://app.orlim.example/app/remote-sensing?standalone=1&sv=1.0.1.52";

TEST(OwnPage, OnlyMainOnHttpsOnThePanelHost) {
  struct Row {
    const char* name;
    std::optional<std::string> url;
    const char* label;
    bool own;
  };
  // The host is compared whole: a subdomain and the parent domain both fail, and so does another
  // host with the panel's own path. Letter case is free in the scheme and host, but not in the
  // label.
  const Row rows[] = {
      {"panel page", "https://app.orlim.example/app/remote-sensing", "main", true},
      {"any path, query and fragment", "https://app.orlim.example/other?x=1#top", "main", true},
      {"port 8443", "https://app.orlim.example:8443/app/remote-sensing", "main", true},
      {"user info", "https://user:pw@app.orlim.example/", "main", true},
      {"upper-case host", "https://APP.Orlim.Example/app", "main", true},
      {"upper-case scheme", "HTTPS://app.orlim.example/app", "main", true},
      {"http", "http://app.orlim.example/app/remote-sensing", "main", false},
      {"another host", "https://evil.example/app/remote-sensing", "main", false},
      {"subdomain", "https://x.app.orlim.example/", "main", false},
      {"parent domain", "https://orlim.example/", "main", false},
      {"local page", "orlim://localhost/index.html", "main", false},
      {"about:blank", "about:blank", "main", false},
      {"unparsable", "https://[::1", "main", false},
      {"no page", std::nullopt, "main", false},
      {"label Main", "https://app.orlim.example/", "Main", false},
      {"label private-1", "https://app.orlim.example/", "private-1", false},
      {"label orlim-battle-1", "https://app.orlim.example/", "orlim-battle-1", false},
      {"label main with a space", "https://app.orlim.example/", "main ", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(is_own_page(kPanel, r.url, r.label), r.own);
  }
}

// The candidate alone would pass; with no host to compare against, the answer is no.
TEST(OwnPage, UnparsablePanelAddressIsNeverOwn) {
  EXPECT_FALSE(is_own_page("not a url", std::string("https://app.orlim.example/"), "main"));
}

TEST(OwnPage, AsksTheWindowAfresh) {
  const std::string panel(kPanel);
  auto w = std::make_shared<fw::testing::FakeWindow>("main", panel);
  // Shares the object with `w`, so changes made through `w` show up in the next check.
  fw::Window window = w;
  EXPECT_TRUE(is_own_page(panel, window));
  w->set_url(std::string("https://elsewhere.example/"));
  EXPECT_FALSE(is_own_page(panel, window));
  w->set_url(panel);
  EXPECT_TRUE(is_own_page(panel, window));
  // The address is still the panel's here, so the refusal comes from the window being gone.
  w->alive = false;
  EXPECT_FALSE(is_own_page(panel, window));
  EXPECT_FALSE(is_own_page(panel, fw::Window{}));
}

}  // namespace
}  // namespace orlim
