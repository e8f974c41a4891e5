/*
 * Starts, feeds, resizes and ends shells in pseudo-terminals, kept by id in a shared state behind
 * one mutex. Starting a shell makes separate descriptors for resizing, for the final end-of-input
 * and for the session loop, then hands the loop to its own thread before the session is stored.
 * After that the command side and the loop meet only in the link: writes are queued there, and a
 * kill holds its events back. Ending goes in a fixed order, with the link held, the shell ended
 * and the descriptors closed, and returns the held link for the caller to let go.
 */
#include "terminal/pty_session.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "base/os_error.hpp"
#include "base/path_text.hpp"
#include "base/process.hpp"
#include "base/utf8.hpp"
#include "terminal/pty_output.hpp"

namespace orlim {
namespace {

constexpr const char* kNoSuchTerminal = "no such terminal";

// Raises small values and leaves large ones alone: with a minimum of 10, 5 becomes 10 and 300
// stays 300.
uint16_t at_least(uint16_t value, uint16_t min) { return std::max(value, min); }

bool usable_text(const std::optional<std::string>& v) { return v && !v->empty() && is_valid_utf8(*v); }

// Falls back step by step: the requested folder, then HOME, then no folder at all. HOME is not
// checked for existence here.
std::optional<std::string> working_folder(const std::optional<std::string>& cwd, const TerminalEnv& env) {
  struct stat st {};
  // The NUL test must come before stat, which reads only up to the first NUL and would accept
  // "/work\0/x" as "/work". stat follows links, so a link to a folder passes.
  if (cwd && !holds_nul(*cwd) && ::stat(cwd->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return *cwd;
  if (usable_text(env.home)) return *env.home;
  return std::nullopt;
}

}  // namespace

// The pid is cleared first, so a second call returns at once and cannot signal a process that has
// since taken the same number. The handle is closed only after the ending has used it.
void PtyChild::end() {
  if (pid_ <= 0) return;
  pid_ = -1;
  end_pty_child(handle_.get(), end_step_);
  handle_.reset();
}

void PtyWriter::release() {
  if (!fd_.valid()) return;
  struct termios modes {};
  if (::tcgetattr(fd_.get(), &modes) == 0 && modes.c_cc[VEOF] != _POSIX_VDISABLE) {
    // In line mode the end-of-file character ends the input only at the start of a line; after
    // "unfinished" it would merely hand over those bytes. The newline before it completes the
    // line. The result is ignored since the descriptor is closed either way.
    const char end[2] = {'\n', static_cast<char>(modes.c_cc[VEOF])};
    (void)!::write(fd_.get(), end, sizeof end);
  }
  fd_.reset();
}

// Taking the link out marks the session as ended, so a second call gives an empty answer.
PtyKilled PtySession::end() {
  if (!link) return PtyKilled();
  auto ending = std::exchange(link, nullptr);
  // Held first: a shell that leaves on the hang-up would otherwise end its output before
  // the kill has answered.
  ending->hold();
  child.end();
  master.reset();
  // The writer has a descriptor of its own and can still send its end-of-input after the master
  // above is closed.
  writer.release();
  return PtyKilled(std::move(ending));
}

std::string pty_shell_path(const std::optional<std::string>& shell, const TerminalEnv& env) {
  if (shell && !shell->empty()) return *shell;
  // Set and text, even empty: then the start fails, as it would for any shell not found.
  if (env.shell && is_valid_utf8(*env.shell)) return *env.shell;
  return "/bin/bash";
}

// A plain suffix test: "/usr/bin/rbash" matches, "/bin/bash5" does not.
bool pty_wants_login_flag(const std::string& shell) {
  return shell.ends_with("bash") || shell.ends_with("zsh") || shell.ends_with("fish");
}

Result<nlohmann::json> pty_spawn(TerminalState& state, const PtySpawnArgs& args, const TerminalEnv& env,
                                 fw::EventEmitter emit, const ThreadStarter& start_thread) {
  // Absent and zero differ: no value gives 100 columns, while 0 is raised to 10.
  const uint16_t cols = args.cols ? at_least(*args.cols, 10) : 100;
  const uint16_t rows = args.rows ? at_least(*args.rows, 2) : 30;
  const PtyLimits& limits = state.limits;
  auto pty = open_pty(rows, cols);
  if (!pty) return std::move(pty).take_error();

  const std::string shell = pty_shell_path(args.shell, env);
  Command cmd{.argv = {shell}, .cwd = working_folder(args.cwd, env)};
  if (pty_wants_login_flag(shell)) cmd.argv.push_back("-l");
  cmd.extra_env = {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}, {"TERM_PROGRAM", "OrlimTerminal"}};
  // The shell's own SHELL passes unchanged; without one, the user's login shell.
  if (env.shell) {
    cmd.extra_env.emplace_back("SHELL", *env.shell);
  } else {
    cmd.extra_env.emplace_back("SHELL", env.login_shell.value_or("/bin/sh"));
  }

  auto pid = spawn_in_pty(cmd, *pty);
  if (!pid) return std::move(pid).take_error();
  auto handle = own_pty_child(*pid);
  if (!handle) return std::move(handle).take_error();
  // From here the shell has an owner, so an early return below also ends it.
  PtyChild child(*pid, std::move(*handle), limits.end_step);
  // The loop's own handle, so that each side closes its own.
  UniqueFd loop_handle(::fcntl(child.handle(), F_DUPFD_CLOEXEC, 3));
  if (!loop_handle.valid()) return err(os_error_text(errno));
  auto reader = clone_pty(pty->master.get());
  if (!reader) return std::move(reader).take_error();
  auto writer = clone_pty(pty->master.get());
  if (!writer) return std::move(writer).take_error();

  // std::function needs a callable that can be copied, which a lambda owning a UniqueFd is not;
  // the shared pointers make it so, and the loop moves the descriptors out when it runs.
  auto terminal = std::make_shared<UniqueFd>(std::move(*reader));
  auto shell_handle = std::make_shared<UniqueFd>(std::move(loop_handle));
  uint32_t id;
  std::optional<PtySession> replaced;
  {
    std::lock_guard lock(state.mu);
    id = state.next_id + 1;  // wraps after 4,294,967,295
    auto link = PtyLink::create(id, std::move(emit),
                                PtyLinkBounds{.input_max = limits.input_max,
                                              .undelivered_max = limits.undelivered_max,
                                              .last_output_max = limits.last_output_max,
                                              .all_input = state.all_input});
    if (!link) return std::move(link).take_error();
    // Started before the session is stored: without its loop a session could never
    // report output or its end, so a failed start stores nothing and takes no id (the
    // child is ended on the way out, after the lock).
    auto started = start_thread([terminal, shell_handle, link = *link] {
      pty_session_loop(std::move(*terminal), std::move(*shell_handle), link);
    });
    if (!started) return std::move(started).take_error();
    state.next_id = id;
    auto old = state.sessions.find(id);
    // An id can still be in use only after the count has wrapped; the old session is moved out so
    // that the new one can take its place.
    if (old != state.sessions.end()) {
      replaced.emplace(std::move(old->second));
      state.sessions.erase(old);
    }
    state.sessions.emplace(
        id, PtySession(std::move(pty->master), PtyWriter(std::move(*writer)), std::move(child), std::move(*link)));
  }
  replaced.reset();  // ended outside the lock
  return nlohmann::json{{"id", id}, {"shell", shell}};
}

// A session whose shell has left stays in the map until it is killed, so writing to it gives the
// link's error, not the one for an unknown id.
Result<nlohmann::json> pty_write(TerminalState& state, uint32_t id, const std::string& data) {
  std::lock_guard lock(state.mu);
  auto it = state.sessions.find(id);
  if (it == state.sessions.end()) return err(kNoSuchTerminal);
  if (auto queued = it->second.link->queue_input(data); !queued) return std::move(queued).take_error();
  return nlohmann::json(nullptr);
}

Result<nlohmann::json> pty_resize(TerminalState& state, uint32_t id, uint16_t cols, uint16_t rows) {
  std::lock_guard lock(state.mu);
  auto it = state.sessions.find(id);
  if (it == state.sessions.end()) return err(kNoSuchTerminal);
  // The command takes columns first, resize_pty takes rows first. The minimums are those used at
  // the start.
  if (auto sized = resize_pty(it->second.master.get(), at_least(rows, 2), at_least(cols, 10)); !sized) {
    return std::move(sized).take_error();
  }
  return nlohmann::json(nullptr);
}

PtyKilled pty_kill(TerminalState& state, uint32_t id) {
  std::lock_guard lock(state.mu);
  auto it = state.sessions.find(id);
  // An unknown or already killed id is no error: the caller gets an empty answer.
  if (it == state.sessions.end()) return PtyKilled();
  PtySession session = std::move(it->second);
  state.sessions.erase(it);
  return session.end();
}

}  // namespace orlim
