// The sign-in commands and their IPC adapters. Check order: calling window, named
// argument, own page, switch; then the worker on the blocking pool.
#include "signin/signin_commands.hpp"

#include <utility>

#include "base/url.hpp"
#include "framework/args.hpp"
#include "framework/runtime.hpp"
#include "main/commands.hpp"
#include "main/gates.hpp"
#include "shared-signin/src/secret_store.hpp"
#include "shared-signin/src/signin_dir.hpp"
#include "shared-signin/src/signin_start.hpp"

namespace orlim::signin {

namespace {

constexpr const char* kWorkerFailed = "worker";

using Worker = Result<bool> (*)(const std::string&, const std::string&, const WorkerConfigFactory&);

Result<bool> run_worker(std::function<Result<bool>()> work) {
  auto joined = fw::Runtime::get().run_blocking<Result<bool>>(std::move(work));
  if (!joined) return Error{kWorkerFailed};
  return std::move(joined).value();
}

Result<bool> record_command(const fw::Invocation& inv, const SigninCommandEnv& env, const char* key,
                            Worker worker) {
  auto window = fw::read_calling_window(inv);
  if (!window) return std::move(window).take_error();
  auto arg = fw::read_text_arg(inv, key);
  if (!arg) return std::move(arg).take_error();
  if (!is_own_page(*window)) return Error{"no"};
  if (!env.enabled()) return false;
  std::string dir = env.dir();
  return run_worker([&] { return worker(dir, *arg, env.worker_config); });
}

}  // namespace

SigninCommandEnv process_signin_command_env() {
  return SigninCommandEnv{[] { return shared_signin_enabled(); }, [] { return shared_signin_dir(); },
                          default_worker_config};
}

Result<nlohmann::json> signin_state_command(const fw::Invocation& inv, const SigninCommandEnv& env) {
  auto window = fw::read_calling_window(inv);
  if (!window) return std::move(window).take_error();
  if (!is_own_page(*window)) return Error{"no"};
  bool signed_in = false;
  if (env.enabled()) {
    const SigninConfig config = env.worker_config(env.dir());
    auto stored = read_shared_record(config);
    signed_in = stored && stored->has_value();
  }
  return nlohmann::json{{"signed_in", signed_in}};
}

Result<bool> signin_mint_command(const fw::Invocation& inv, const SigninCommandEnv& env) {
  return record_command(inv, env, "access", signin_mint_worker);
}

Result<bool> signin_share_command(const fw::Invocation& inv, const SigninCommandEnv& env) {
  return record_command(inv, env, "ticket", signin_adopt_worker);
}

Result<bool> signin_forget_task(const SigninCommandEnv& env) {
  if (!env.enabled()) return false;
  std::string dir = env.dir();
  return run_worker([&] { return signin_forget_worker(dir, env.worker_config); });
}

Result<bool> signin_forget_here_command(const fw::Invocation& inv, const SigninCommandEnv& env) {
  auto window = fw::read_calling_window(inv);
  if (!window) return std::move(window).take_error();
  if (!is_own_page(*window)) return Error{"no"};
  auto signed_out = signin_forget_task(env);
  if (!signed_out) return signed_out;
  // This process's own sign-out is not one made elsewhere.
  LAST_SIGNED_OUT_AT.exchange(read_signed_out_at(env.dir()));
  signin_log("forget: this app clears its cookies now");
  (void)(*window)->clear_website_data();
  // Always the built-in panel address; the load waits for the clear to finish.
  if (auto panel = parse_url(panel_url())) (void)(*window)->navigate(panel->href());
  return signed_out;
}

}  // namespace orlim::signin

namespace orlim::cmd {

void orlim_signin_state(Invocation&& inv) {
  Invocation call = std::move(inv);
  fw::reply_json_result(call.responder, signin::signin_state_command(call, signin::process_signin_command_env()));
}

void orlim_signin_share(Invocation&& inv) {
  Invocation call = std::move(inv);
  fw::reply_bool_result(call.responder, signin::signin_share_command(call, signin::process_signin_command_env()));
}

void orlim_signin_mint(Invocation&& inv) {
  Invocation call = std::move(inv);
  fw::reply_bool_result(call.responder, signin::signin_mint_command(call, signin::process_signin_command_env()));
}

void orlim_signin_forget(Invocation&& inv) {
  Invocation call = std::move(inv);
  fw::reply_bool_result(call.responder, signin::signin_forget_task(signin::process_signin_command_env()));
}

void orlim_signin_forget_here(Invocation&& inv) {
  Invocation call = std::move(inv);
  fw::reply_bool_result(call.responder,
                        signin::signin_forget_here_command(call, signin::process_signin_command_env()));
}

}  // namespace orlim::cmd
