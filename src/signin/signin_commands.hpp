// The sign-in commands over what they read from the process (switch, directory, worker
// configuration), so tests pass fixtures.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "commands/family.hpp"
#include "commands/shell_context.hpp"
#include "framework/invocation.hpp"
#include "signin/signin_workers.hpp"

namespace orlim::signin {

struct SigninCommandEnv {
  std::function<bool()> enabled;
  std::function<std::string()> dir;
  WorkerConfigFactory worker_config;
};

// shared_signin_enabled, shared_signin_dir, default_worker_config.
SigninCommandEnv process_signin_command_env();

// The bodies, past the frame's checks. {"signed_in": bool}.
Result<nlohmann::json> signin_state(const SigninCommandEnv& env);
// These wait for their worker on the blocking pool.
Result<bool> signin_mint(const SigninCommandEnv& env, const std::string& access);
Result<bool> signin_share(const SigninCommandEnv& env, const std::string& ticket);
Result<bool> signin_forget_task(const SigninCommandEnv& env);
// Also takes this process's own marker in and resets `window` to the panel address.
Result<bool> signin_forget_here(const SigninCommandEnv& env, const fw::Window& window, std::string_view panel,
                                std::atomic<std::int64_t>& last_signed_out_at);

// The sign-in family's command table; `environment` is asked afresh at each call.
commands::Family signin_family(commands::ShellContext& shell, std::function<SigninCommandEnv()> environment);
commands::Family signin_family(commands::ShellContext& shell);

}  // namespace orlim::signin
