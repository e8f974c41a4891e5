/*
 * Finds the two sign-in options among the program's arguments and runs the chosen one, ending in
 * one line of output and an exit status. Both actions work on the configuration built from the
 * process environment.
 */
#include "shared-signin/src/signin_options.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include "shared-signin/src/secret_store.hpp"
#include "shared-signin/src/sign_out.hpp"
#include "shared-signin/src/signin_config.hpp"

namespace orlim::signin {

std::optional<SigninOption> find_signin_option(int argc, const char* const* argv) {
  bool state = false;
  bool sign_out = false;
  for (int i = 0; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    if (std::strcmp(argv[i], "--orlim-signin-state") == 0) state = true;
    if (std::strcmp(argv[i], "--orlim-signout") == 0) sign_out = true;
  }
  // The state query wins when both options are given, so nothing is signed out then.
  if (state) return SigninOption::State;
  if (sign_out) return SigninOption::SignOut;
  return std::nullopt;
}

int run_signin_option(bool state_query) {
  const SigninConfig config = make_signin_config();
  if (state_query) {
    const auto record = read_shared_record(config);
    // A record that could not be read also counts as signed out, and the status is 0 either way.
    const bool signed_in = record && record->has_value();
    std::fputs(signed_in ? "shared sign-in: signed in\n" : "shared sign-in: signed out\n", stdout);
    std::fflush(stdout);
    return 0;
  }
  const SignOutResult result = shared_sign_out(config);
  if (!result.ok()) {
    // Failure goes to stderr, success to stdout; error is dereferenced on this path only.
    const std::string line = "shared sign-in: sign-out failed (" + signin_error_word(*result.error) + ")\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    return 2;
  }
  std::fputs(result.had_record ? "shared sign-in: signed out (record removed)\n"
                               : "shared sign-in: signed out (no record)\n",
             stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace orlim::signin
