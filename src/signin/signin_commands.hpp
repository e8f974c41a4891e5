// The five sign-in commands as plain functions of the invocation and of what they read
// from the process (switch, directory, worker configuration), so tests pass fixtures.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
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

// Runs within the dispatch; {"signed_in": bool}.
Result<nlohmann::json> signin_state_command(const fw::Invocation& inv, const SigninCommandEnv& env);
// Run as tasks: they wait for their worker on the blocking pool.
Result<bool> signin_mint_command(const fw::Invocation& inv, const SigninCommandEnv& env);
Result<bool> signin_share_command(const fw::Invocation& inv, const SigninCommandEnv& env);
Result<bool> signin_forget_task(const SigninCommandEnv& env);
Result<bool> signin_forget_here_command(const fw::Invocation& inv, const SigninCommandEnv& env);

}  // namespace orlim::signin
