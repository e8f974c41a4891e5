// Opening the sign-in directory safely (internal to the shared sign-in).
#pragma once

#include <string>

#include "base/private_dir.hpp"
#include "base/result.hpp"

namespace orlim::signin {

// Creates dir and its missing parents (0777 before the mask); an existing one is fine.
Result<void> create_signin_dir(const std::string& dir);

// The directory, only when it is a real directory (not a link) owned by this user with
// no group or other write bit: the fallback lies in a shared temporary folder where
// anyone could have planted it. create: make it (0700) when it is missing.
Result<PrivateDir> open_signin_dir(const std::string& dir, bool create);

}  // namespace orlim::signin
