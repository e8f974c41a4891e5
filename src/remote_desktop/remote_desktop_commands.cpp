#include "remote_desktop/remote_desktop_commands.hpp"

#include <string>
#include <utility>

#include "commands/frame.hpp"
#include "commands/gates.hpp"
#include "framework/runtime.hpp"

namespace orlim {

using namespace commands;

namespace {

// The outside programs wait on the blocking pool: a pkexec prompt may stay open for
// minutes, and the worker pool is for tasks that end.
Result<json> on_blocking_pool(std::function<Result<json>()> work) {
  auto joined = fw::Runtime::get().run_blocking<Result<json>>(std::move(work));
  if (!joined) return std::move(joined).take_error();
  return std::move(*joined);
}

}  // namespace

constexpr FamilyFacts kFacts{
    .name = "remote_desktop",
    .app_path = "/app/remote-desktop",
    .refusal = "not the remote-desktop app",
    .bodies = Bodies::OffGtkThread,
};

Family remote_desktop_family(ShellContext& shell, std::function<rd::RdEnv()> environment) {
  const Gate gate = app_gate(kFacts);
  auto body = [environment](Result<json> (*run)(const rd::RdEnv&)) {
    return [environment, run](const Call&) {
      return on_blocking_pool([env = environment(), run] { return run(env); });
    };
  };
  return Family{
      kFacts,
      {
          command(shell, "orlim_rd_info", Runs::Task, args(), gate, body(rd::rd_info)),
          command(shell, "orlim_rd_start", Runs::Task, args(), gate, body(rd::rd_start)),
          command(shell, "orlim_rd_set_password", Runs::Task, args(text("password")), gate,
                  [environment](const Call&, std::string password) {
                    return on_blocking_pool([env = environment(), password = std::move(password)] {
                      return rd::rd_set_password(password, env);
                    });
                  }),
          command(shell, "orlim_rd_new_password", Runs::Task, args(), gate, body(rd::rd_new_password)),
      },
      nullptr,
  };
}

}  // namespace orlim
