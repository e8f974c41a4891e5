// Opening the sign-in directory safely (internal to the shared sign-in).
#pragma once

#include <string>

#include "base/private_dir.hpp"
#include "base/result.hpp"

namespace orlim::signin {

// Creates dir and its missing parents (0777 before the mask); an existing one is fine.
Result<void> create_signin_dir(const std::string& dir);

struct SigninDirOpen {
  bool create = false;        // make it (0700) when it is missing
  bool make_private = false;  // set its mode to 0700 once it is known to be ours
};

// The directory, only when it is a directory owned by this user with no group or other
// write bit: the fallback lies in a shared temporary folder where anyone could have
// planted something at its name. A symbolic link there is followed only when this user
// made it (ORLIM_SIGNIN_DIR may name one), and only one level. The mode is changed
// through the opened descriptor after the checks, never by path.
Result<PrivateDir> open_signin_dir(const std::string& dir, SigninDirOpen how);

}  // namespace orlim::signin
