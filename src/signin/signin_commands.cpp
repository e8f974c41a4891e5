/*
 * Answers a page's commands to read, mint, share and forget the shared sign-in. Each function asks
 * the environment's switch first; with it off, the state is signed out and the worker functions
 * give false without starting a job. With it on, minting, sharing and forgetting run on the
 * blocking pool through run_worker, while reading the state stays on the calling thread.
 */
#include "signin/signin_commands.hpp"

#include <utility>

#include "base/url.hpp"
#include "framework/runtime.hpp"
#include "commands/frame.hpp"
#include "commands/gates.hpp"
#include "shared-signin/src/secret_store.hpp"
#include "shared-signin/src/signin_dir.hpp"
#include "shared-signin/src/signin_start.hpp"

namespace orlim::signin {

namespace {

constexpr const char* kWorkerFailed = "worker";

using Worker = Result<bool> (*)(const std::string&, const std::string&, const WorkerConfigFactory&);

// Two results are nested here: the outer one tells whether the job gave a result at all, the inner
// one is the worker's own answer. Only an outer failure becomes "worker"; the worker's own error
// passes through unchanged. Callers hand in lambdas that refer to their locals, so this must not
// return before the work is done.
Result<bool> run_worker(std::function<Result<bool>()> work) {
  auto joined = fw::Runtime::get().run_blocking<Result<bool>>(std::move(work));
  if (!joined) return Error{kWorkerFailed};
  return std::move(joined).value();
}

}  // namespace

SigninCommandEnv process_signin_command_env() {
  return SigninCommandEnv{[] { return shared_signin_enabled(); }, [] { return shared_signin_dir(); },
                          default_worker_config};
}

// A record that can't be read and one that isn't there both give signed_in false, so the page gets
// no error from either.
Result<nlohmann::json> signin_state(const SigninCommandEnv& env) {
  bool signed_in = false;
  if (env.enabled()) {
    const SigninConfig config = env.worker_config(env.dir());
    auto stored = read_shared_record(config);
    signed_in = stored && stored->has_value();
  }
  return nlohmann::json{{"signed_in", signed_in}};
}

Result<bool> signin_mint(const SigninCommandEnv& env, const std::string& access) {
  if (!env.enabled()) return false;
  std::string dir = env.dir();
  return run_worker([&] { return signin_mint_worker(dir, access, env.worker_config); });
}

Result<bool> signin_share(const SigninCommandEnv& env, const std::string& ticket) {
  if (!env.enabled()) return false;
  std::string dir = env.dir();
  return run_worker([&] { return signin_adopt_worker(dir, ticket, env.worker_config); });
}

Result<bool> signin_forget_task(const SigninCommandEnv& env) {
  if (!env.enabled()) return false;
  std::string dir = env.dir();
  return run_worker([&] { return signin_forget_worker(dir, env.worker_config); });
}

// A worker error returns early, with cookies and page left as they are. A plain false, as when the
// switch is off, is still a successful result, so the clearing and the navigation go ahead and
// false is returned at the end.
Result<bool> signin_forget_here(const SigninCommandEnv& env, const fw::Window& window, std::string_view panel,
                                std::atomic<std::int64_t>& last_signed_out_at) {
  auto signed_out = signin_forget_task(env);
  if (!signed_out) return signed_out;
  // This process's own sign-out is not one made elsewhere.
  last_signed_out_at.exchange(read_signed_out_at(env.dir()));
  signin_log("forget: this app clears its cookies now");
  (void)window->clear_website_data();
  // Always the built-in panel address; the load waits for the clear to finish.
  if (auto url = parse_url(panel)) (void)window->navigate(url->href());
  return signed_out;
}

using namespace commands;

// Order of every check: calling window, named argument, own page, switch; then the worker
// on the blocking pool.
constexpr FamilyFacts kFacts{.name = "signin"};

// Each body keeps its own copy of environment and calls it per command, so a changed switch or
// folder counts from the next call without building the table again.
Family signin_family(ShellContext& shell, std::function<SigninCommandEnv()> environment) {
  // Checks that the calling window shows the shell's own panel page; otherwise the command answers
  // with the bare error "no" and its body does not run.
  const Gate own_page = [](const Call& call) -> Result<void> {
    if (!is_own_page(call.shell.panel, call.window)) return Error{"no"};
    return {};
  };
  return Family{
      kFacts,
      {
          command(shell, "orlim_signin_state", Runs::Now, args(calling_window()), own_page,
                  [environment](const Call&, fw::Window) { return signin_state(environment()); }),
          command(shell, "orlim_signin_share", Runs::Task, args(calling_window(), text("ticket")), own_page,
                  [environment](const Call&, fw::Window, std::string ticket) {
                    return as_reply(signin_share(environment(), ticket));
                  }),
          command(shell, "orlim_signin_mint", Runs::Task, args(calling_window(), text("access")), own_page,
                  [environment](const Call&, fw::Window, std::string access) {
                    return as_reply(signin_mint(environment(), access));
                  }),
          command(shell, "orlim_signin_forget", Runs::Task, args(), no_gate,
                  [environment](const Call&) { return as_reply(signin_forget_task(environment())); }),
          command(shell, "orlim_signin_forget_here", Runs::Task, args(calling_window()), own_page,
                  [environment](const Call& call, fw::Window window) {
                    // last_signed_out_at is the shell's own atomic, passed by reference, so the
                    // new value is there for others that read the shell.
                    return as_reply(
                        signin_forget_here(environment(), window, call.shell.panel, call.shell.last_signed_out_at));
                  }),
      },
      nullptr,
  };
}

// Passes the function itself, not its result, so the process's settings are read at each command.
Family signin_family(ShellContext& shell) { return signin_family(shell, process_signin_command_env); }

}  // namespace orlim::signin
