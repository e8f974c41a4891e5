/*
 * Builds the settings bundle that sign-in operations receive and decides from one environment
 * variable whether the shared sign-in runs. The builder without arguments passes the real
 * directory and HTTP client to the other one.
 */
#include "shared-signin/src/signin_config.hpp"

#include <cstdlib>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "build_config.hpp"
#include "shared-signin/src/signin_dir.hpp"

namespace orlim::signin {

std::pair<std::string, std::string> keyring_entry_names() { return {build::kSigninService, "shared"}; }

SigninConfig make_signin_config(std::string dir, std::shared_ptr<SigninHttpClient> client) {
  auto [service, account] = keyring_entry_names();
  // store_deadline is not listed, so it keeps its default of 10 s.
  return SigninConfig{std::move(service), std::move(account), std::move(dir), std::chrono::seconds(3),
                      std::move(client)};
}

SigninConfig make_signin_config() { return make_signin_config(shared_signin_dir(), build_signin_http_client()); }

bool shared_signin_enabled_for(const std::optional<std::string>& value) {
  // Only a readable 0 turns it off: " 0 " does, while "", "00", "false" and text that is not UTF-8
  // leave it on.
  if (!value || !is_valid_utf8(*value)) return true;
  return trim_ws(*value) != "0";
}

bool shared_signin_enabled() {
  const char* value = std::getenv("ORLIM_SHARED_SIGNIN");
  return shared_signin_enabled_for(value ? std::optional<std::string>(value) : std::nullopt);
}

}  // namespace orlim::signin
