// Shared sign-out: logout everywhere, remove the record, announce it through the marker.
#pragma once

#include <optional>

#include "shared-signin/src/signin_config.hpp"
#include "shared-signin/src/signin_error.hpp"

namespace orlim::signin {

struct SignOutResult {
  std::optional<SigninError> error;  // only Busy or NoVault
  bool had_record = false;           // a valid record was present (when no error)
  bool ok() const { return !error.has_value(); }
};

SignOutResult shared_sign_out(const SigninConfig& config);

}  // namespace orlim::signin
