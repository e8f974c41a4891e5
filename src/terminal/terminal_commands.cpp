#include "terminal/terminal_commands.hpp"

#include <memory>

#include "commands/frame.hpp"
#include "commands/gates.hpp"
#include "framework/window.hpp"
#include "terminal/pty_session.hpp"
#include "terminal/pty_shells.hpp"
#include "terminal/terminal_state.hpp"

namespace orlim {

using namespace commands;

namespace {

// The session's events go to every page through the application that the call came in.
fw::EventEmitter emitter_of(const fw::AppHandle& app) {
  return [app](const std::string& name, const nlohmann::json& payload, std::function<void()> delivered) {
    return app->emit_delivered(name, payload, std::move(delivered));
  };
}

}  // namespace

constexpr FamilyFacts kFacts{
    .name = "terminal",
    .app_path = "/app/terminal",
    .refusal = "terminal commands are only available in the Terminal app",
    .bodies = Bodies::OffGtkThread,
};

Family terminal_family(ShellContext& shell) {
  const Gate gate = app_gate(kFacts);
  // A kill waits for the shell to leave: off the GTK thread, one after another, so the
  // page's calls still answer in the order it made them.
  auto queue = SerialQueue::create();
  auto add = [&](const char* name, auto steps, auto body) {
    return queued_command(shell, queue, name, steps, gate, std::move(body));
  };
  auto session = state<TerminalState>("state");
  return Family{
      kFacts,
      {
          add("pty_shells", args(), [](const Call&) { return pty_shells(terminal_env_from_process()); }),
          add("pty_spawn",
              args(session, optional_text("shell"), optional_text("cwd"), optional_u16("cols"), optional_u16("rows")),
              [](const Call& call, std::shared_ptr<TerminalState> state, std::optional<std::string> shell_path,
                 std::optional<std::string> cwd, std::optional<uint16_t> cols, std::optional<uint16_t> rows) {
                return pty_spawn(*state, PtySpawnArgs{shell_path, cwd, cols, rows}, terminal_env_from_process(),
                                 emitter_of(call.app));
              }),
          add("pty_write", args(session, u32("id"), text("data")),
              [](const Call&, std::shared_ptr<TerminalState> state, uint32_t id, std::string data) {
                return pty_write(*state, id, data);
              }),
          add("pty_resize", args(session, u32("id"), u16("cols"), u16("rows")),
              [](const Call&, std::shared_ptr<TerminalState> state, uint32_t id, uint16_t cols, uint16_t rows) {
                return pty_resize(*state, id, cols, rows);
              }),
          add("pty_kill", args(session, u32("id")),
              [queue](const Call& call, std::shared_ptr<TerminalState> state, uint32_t id) {
                auto killed = std::make_shared<PtyKilled>(pty_kill(*state, id));
                // The queue runs this after the present job, which sends the answer; the
                // page then runs the answer before the session's last events. Posted from
                // within the queue's own drain it is always taken; a job dropped unrun
                // lets the session go all the same.
                (void)queue->post([window = call.window, killed] {
                  fw::after_page_took_answers(window, [killed] { killed->let_go(); });
                });
                return Result<nlohmann::json>(nlohmann::json(nullptr));
              }),
      },
      [&shell](fw::StateRegistry& states) {
        if (is_own_panel(shell.panel, kFacts)) states.manage(std::make_shared<TerminalState>());
      },
  };
}

}  // namespace orlim
