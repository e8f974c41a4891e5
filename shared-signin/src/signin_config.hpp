// The bundle each sign-in operation is given, and the switch that turns sign-in off.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "shared-signin/src/http_client.hpp"

namespace orlim::signin {

struct SigninConfig {
  std::string service;
  std::string account;
  std::string dir;
  std::chrono::milliseconds lock_timeout{3000};
  std::shared_ptr<SigninHttpClient> client;
  // Each secret-store operation, its connection included, ends by then: well inside the
  // device lock's 20 s, should the service hang or wait on an unlock prompt.
  std::chrono::milliseconds store_deadline{10000};
};

// (service, account) = (build setting kSigninService, "shared").
std::pair<std::string, std::string> keyring_entry_names();

// shared_signin_dir(), keyring_entry_names(), build_signin_http_client(), 3 s.
SigninConfig make_signin_config();
SigninConfig make_signin_config(std::string dir, std::shared_ptr<SigninHttpClient> client);

// Value of ORLIM_SHARED_SIGNIN (nullopt: unset): only "0" after trimming turns it off.
bool shared_signin_enabled_for(const std::optional<std::string>& value);
// Reads the process environment on every call.
bool shared_signin_enabled();

}  // namespace orlim::signin
