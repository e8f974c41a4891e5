// The two command-line options "--orlim-signin-state" and "--orlim-signout".
#pragma once

#include <optional>

namespace orlim::signin {

enum class SigninOption { State, SignOut };

// State when any argument (argv[0] included) is exactly "--orlim-signin-state", else
// SignOut when one is exactly "--orlim-signout", else nullopt.
std::optional<SigninOption> find_signin_option(int argc, const char* const* argv);

// Runs the option with the real configuration, prints its one line and returns the exit
// status (0, or 2 for a failed sign-out). The caller then ends the process, e.g. with
// std::fflush(nullptr) and std::_Exit(status).
int run_signin_option(bool state_query);

}  // namespace orlim::signin
