/*
 * Checks parse_url with a table of inputs and the parts each must give, then the wording of a
 * failure, then the accessors. Each table row runs under SCOPED_TRACE, so a failed check names its
 * row. The accessor test contrasts a port that is kept, a default port and a URL without a host.
 */
#include "base/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orlim {
namespace {

// When ok is false the fields after it are not compared, so such rows leave them empty.
struct OwnCase {
  const char* name;
  const char* input;
  bool ok;
  const char* href;
  const char* host;
  const char* port;
  const char* username;
};

TEST(UrlParse, CasesTheShellRelies) {
  const OwnCase cases[] = {
      {"host is lower-cased", "https://APP.Orlim.example/x", true, "https://app.orlim.example/x",
       "app.orlim.example", "", ""},
      {"surrounding spaces ignored", "  https://app.orlim.example/ ", true, "https://app.orlim.example/",
       "app.orlim.example", "", ""},
      {"scheme is lower-cased", "HTTPS://h/", true, "https://h/", "h", "", ""},
      {"relative path without base fails", "/x", false, "", "", "", ""},
      {"default port dropped", "https://app.orlim.example:443/", true, "https://app.orlim.example/",
       "app.orlim.example", "", ""},
      {"other port kept", "https://app.orlim.example:8443/", true, "https://app.orlim.example:8443/",
       "app.orlim.example:8443", "8443", ""},
      {"username read", "https://user@h/", true, "https://user@h/", "h", "", "user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto url = parse_url(c.input);
    // An ASSERT, because the checks below read the parsed URL; a mismatch ends the test, and later
    // rows do not run.
    ASSERT_EQ(url.ok(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->username(), c.username);
  }
}

TEST(UrlParse, ErrorTextLeavesTheInputOut) {
  // Only userinfo stands before the slash, so the host is empty and an https URL must be refused.
  auto url = parse_url("https://secret-token@/");
  ASSERT_FALSE(url.ok());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(url.error().rfind("invalid URL: ", 0), 0u) << url.error();
  EXPECT_EQ(url.error().find("secret-token"), std::string::npos) << url.error();
}

TEST(UrlParse, AccessorsForTheShell) {
  auto url = parse_url("HTTPS://app.orlim.example:8443/a");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_TRUE(url->is_special());
  EXPECT_TRUE(url->has_host());
  EXPECT_EQ(url->port_number(), std::optional<uint16_t>(8443));

  auto plain = parse_url("https://app.orlim.example/");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->port_number(), std::nullopt);
  EXPECT_EQ(plain->port_or_default(), std::optional<uint16_t>(443));

  auto opaque = parse_url("mailto:someone@example.org");
  ASSERT_TRUE(opaque.ok());
  EXPECT_FALSE(opaque->has_host());
  EXPECT_FALSE(opaque->is_special());
  EXPECT_EQ(opaque->origin(), "null");
}

}  // namespace
}  // namespace orlim
