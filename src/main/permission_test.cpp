/*
 * Checks the permission rule as a table, each row calling it with a host, a committed page, a
 * requested kind and the expected answer.
 */
#include "main/permission.hpp"

#include <gtest/gtest.h>

namespace orlim {
namespace {

TEST(PermissionRule, LocationAndCaptureOnlyOnTheOwnHost) {
  using K = PermissionKind;
  // Written in parsed, lower-case form. The upper-case row passes only because the page's address
  // is parsed before the comparison, and the :8443 and http rows pass because neither port nor
  // scheme is part of the hostname.
  const std::optional<std::string> own = "app.orlim.example";
  struct Row {
    const char* name;
    std::optional<std::string> host;
    std::optional<std::string> page;
    K kind;
    bool allowed;
  };
  // The last two rows use the right host, so only their kind can be what refuses them.
  const Row rows[] = {
      {"own host, location", own, "https://app.orlim.example/app/remote-sensing", K::Geolocation, true},
      {"own host, camera", own, "https://app.orlim.example/app", K::UserMedia, true},
      {"own host on another port", own, "https://app.orlim.example:8443/", K::UserMedia, true},
      {"own host over http", own, "http://app.orlim.example/", K::Geolocation, true},
      {"upper-case host", own, "https://APP.ORLIM.EXAMPLE/", K::Geolocation, true},
      {"subdomain", own, "https://x.app.orlim.example/", K::Geolocation, false},
      {"parent domain", own, "https://orlim.example/", K::UserMedia, false},
      {"another host", own, "https://signin.other.example/", K::Geolocation, false},
      {"about:blank", own, "about:blank", K::Geolocation, false},
      {"data address", own, "data:text/html,hi", K::UserMedia, false},
      {"no committed page", own, std::nullopt, K::Geolocation, false},
      {"unparsable page", own, "https://[::1", K::Geolocation, false},
      {"no captured host", std::nullopt, "https://app.orlim.example/", K::Geolocation, false},
      {"notification", own, "https://app.orlim.example/", K::Other, false},
      {"display capture", own, "https://app.orlim.example/", K::DisplayCapture, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(permission_allowed(r.host, r.page, r.kind), r.allowed);
  }
}

}  // namespace
}  // namespace orlim
