// The terminal's session commands: start a shell in a pseudo-terminal, send it input,
// resize it, end it. The gate runs before these bodies.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "base/threads.hpp"
#include "framework/events.hpp"
#include "terminal/terminal_env.hpp"
#include "terminal/terminal_state.hpp"

namespace orlim {

struct PtySpawnArgs {
  std::optional<std::string> shell{};
  std::optional<std::string> cwd{};
  std::optional<uint16_t> cols{};
  std::optional<uint16_t> rows{};
};

// Starts `fn` on a detached thread; an error when no thread can be made.
using ThreadStarter = std::function<Result<void>(std::function<void()> fn)>;

// The shell a session runs: `shell` when not empty, else SHELL when it is UTF-8, else
// "/bin/bash". The password database's shell is only the started shell's SHELL.
std::string pty_shell_path(const std::optional<std::string>& shell, const TerminalEnv& env);
// "-l" for shells whose path ends in bash, zsh or fish.
bool pty_wants_login_flag(const std::string& shell);

// {"id", "shell"}. The state is locked only to number and store the session.
Result<nlohmann::json> pty_spawn(TerminalState& state, const PtySpawnArgs& args, const TerminalEnv& env,
                                 fw::EventEmitter emit, const ThreadStarter& start_thread = [](std::function<void()> fn) {
                                   return start_detached_thread(std::move(fn));
                                 });
// Queues all of `data` for the session's loop, which hands it to the terminal in order as
// the shell takes it; answers once it is queued. What does not fit, in the session's queue
// or in all sessions' queues together, is refused whole.
Result<nlohmann::json> pty_write(TerminalState& state, uint32_t id, const std::string& data);
Result<nlohmann::json> pty_resize(TerminalState& state, uint32_t id, uint16_t cols, uint16_t rows);
// Ends the shell (hang-up, grace period, kill) and forgets the session; the answer is
// null whatever happened. No event of the session goes out until the returned value is let
// go, which the caller does once the answer is on its way: then what the shell wrote until
// it ended, then one "pty-exit", and nothing after. What a job it leaves does is its own.
PtyKilled pty_kill(TerminalState& state, uint32_t id);

}  // namespace orlim
