// The per-user sign-in directory, its signed-out marker and the wall clock in ms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orlim::signin {

// The environment values that decide the directory; nullopt means unset.
struct SigninDirEnv {
  std::optional<std::string> orlim_signin_dir;  // ORLIM_SIGNIN_DIR
  std::optional<std::string> xdg_runtime_dir;   // XDG_RUNTIME_DIR
  std::optional<std::string> tmpdir;            // TMPDIR
  std::optional<std::string> home;              // HOME
};

SigninDirEnv signin_dir_env_from_process();

// 32-bit FNV-1a (low half of the 64-bit one) of HOME; unset or non-UTF-8 hashes nothing.
std::uint32_t home_hash(const std::optional<std::string>& home);

std::string signin_dir_for(const SigninDirEnv& env);
// From the process environment; creates nothing.
std::string shared_signin_dir();

std::int64_t unix_time_ms();

// 0 when there is no usable marker.
std::int64_t read_signed_out_at(const std::string& dir);
// Stores max(now_ms, previous + 1) (previous + 1 wrapping); errors are ignored.
void write_signed_out_marker(const std::string& dir, std::int64_t now_ms);
void write_signed_out_marker(const std::string& dir);

}  // namespace orlim::signin
