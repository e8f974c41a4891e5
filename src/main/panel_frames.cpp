/*
 * Turns each panel-app command into a short description of the state it looks up, the arguments it
 * reads and the gate it must pass. A command calls its family's helper, which fixes the gate and
 * passes on through frame to run_frame. There walk runs the checks in order and stops at the first
 * failure, and run_frame sends that outcome as the call's one reply. No path yields success, and
 * no value that was read is used or kept.
 */
#include "main/panel_frames.hpp"

#include <utility>

#include "framework/args.hpp"
#include "main/gates.hpp"
#include "main/panel_states.hpp"

namespace orlim::panel {

namespace {

constexpr const char* kNotInThisBuild = "not available in this build";

// Looks T up under the key "state" and drops what it finds; only the error of a failed lookup is
// passed on.
template <class T>
Result<void> take_state(const fw::Invocation& inv) {
  auto state = fw::read_state<T>(inv, "state");
  if (!state) return std::move(state).take_error();
  return {};
}

// Maps the enumerator to the type to look up. State::None succeeds without a lookup, so such a
// command goes straight to its arguments. The switch has no default, which lets the compiler warn
// when a new enumerator is left out; the return after it serves a value outside the enumeration.
Result<void> check_state(State state, const fw::Invocation& inv) {
  switch (state) {
    case State::None: return {};
    case State::Sysmon: return take_state<SysmonState>(inv);
    case State::Terminal: return take_state<TerminalState>(inv);
    case State::Optimizer: return take_state<OptimizerState>(inv);
    case State::SecuritySuite: return take_state<SecuritySuiteState>(inv);
  }
  return {};
}

// Reduces a typed read to pass or fail, so that check_arg can return one type for readers of text,
// lists, numbers and flags. The value is destroyed here with r.
template <class T>
Result<void> discard(Result<T> r) {
  if (!r) return std::move(r).take_error();
  return {};
}

// The kind selects both the type and whether the optional or the required reader is used; the
// reader's own error becomes the answer. A new Kind needs a case here, or it would pass unread
// through the last return.
Result<void> check_arg(const Arg& arg, const fw::Invocation& inv) {
  switch (arg.kind) {
    case Kind::Text: return discard(fw::read_text_arg(inv, arg.key));
    case Kind::OptionalText: return discard(fw::read_optional_text_arg(inv, arg.key));
    case Kind::TextList: return discard(fw::read_text_list_arg(inv, arg.key));
    case Kind::U16: return discard(fw::read_u16_arg(inv, arg.key));
    case Kind::OptionalU16: return discard(fw::read_optional_u16_arg(inv, arg.key));
    case Kind::U32: return discard(fw::read_u32_arg(inv, arg.key));
    case Kind::OptionalSize: return discard(fw::read_optional_size_arg(inv, arg.key));
    case Kind::Bool: return discard(fw::read_bool_arg(inv, arg.key));
    case Kind::OptionalBool: return discard(fw::read_optional_bool_arg(inv, arg.key));
  }
  return {};
}

// Five gates return their own Result, refusal text included. The remote-desktop one is only tested
// for truth, so its refusal text is supplied here.
Result<void> check_gate(Gate gate, std::string_view panel) {
  switch (gate) {
    case Gate::FileManager: return require_file_manager_app(panel);
    case Gate::Terminal: return require_terminal_app(panel);
    case Gate::SystemMonitor: return require_system_monitor_app(panel);
    case Gate::PcOptimizer: return require_pc_optimizer_app(panel);
    case Gate::SecuritySuite: return require_security_suite_app(panel);
    case Gate::RemoteDesktop:
      if (!require_remote_desktop_app(panel)) return Error{"not the remote-desktop app"};
      return {};
  }
  return {};
}

// The order decides which error a caller sees. For pty_resize with no terminal state, an
// unreadable id and the wrong panel, the answer is the state error; with the state present it is
// the error for id, and only after that the gate's refusal. Even a full pass ends in an Error.
Result<void> walk(State state, std::initializer_list<Arg> args, Gate gate, std::string_view panel,
                  const fw::Invocation& inv) {
  if (auto r = check_state(state, inv); !r) return r;
  for (const Arg& arg : args)
    if (auto r = check_arg(arg, inv); !r) return r;
  if (auto r = check_gate(gate, panel); !r) return r;
  return Error{kNotInThisBuild};
}

}  // namespace

// Moves the invocation into a local first, because its responder is still needed for the reply
// after walk, which gets the call only as a const reference. Sends one reply for every outcome.
void run_frame(State state, std::initializer_list<Arg> args, Gate gate, std::string_view panel,
               fw::Invocation&& inv) {
  fw::Invocation call = std::move(inv);
  auto outcome = walk(state, args, gate, panel, call);
  fw::reply_unit_result(call.responder, std::move(outcome));
}

}  // namespace orlim::panel

namespace orlim::cmd {

namespace {

using panel::Arg;
using panel::Gate;
using panel::Kind;
using panel::State;

// Asks panel_url() at each call instead of keeping a copy of the address here.
void frame(State state, std::initializer_list<Arg> args, Gate gate, Invocation&& inv) {
  panel::run_frame(state, args, gate, panel_url(), std::move(inv));
}

void files(std::initializer_list<Arg> args, Invocation&& inv) {
  frame(State::None, args, Gate::FileManager, std::move(inv));
}
// Takes the state from the caller because pty_shells goes without one while the other terminal
// commands look up TerminalState.
void terminal(State state, std::initializer_list<Arg> args, Invocation&& inv) {
  frame(state, args, Gate::Terminal, std::move(inv));
}
// Also takes the state per command: snapshot, processes, kill and gpus look up SysmonState, the
// others pass State::None.
void sysmon(State state, std::initializer_list<Arg> args, Invocation&& inv) {
  frame(state, args, Gate::SystemMonitor, std::move(inv));
}
void optimizer(Invocation&& inv) { frame(State::Optimizer, {}, Gate::PcOptimizer, std::move(inv)); }
// The state lookup comes first for the whole family, so while it fails an unreadable argument goes
// unreported.
void security(std::initializer_list<Arg> args, Invocation&& inv) {
  frame(State::SecuritySuite, args, Gate::SecuritySuite, std::move(inv));
}
void remote(std::initializer_list<Arg> args, Invocation&& inv) {
  frame(State::None, args, Gate::RemoteDesktop, std::move(inv));
}

// Shared by the commands whose sole or first argument is a required path; av_scan spells out its
// own because there the path is optional.
constexpr Arg kPath{"path", Kind::Text};

}  // namespace

void fm_roots(Invocation&& inv) { files({}, std::move(inv)); }
void fm_list(Invocation&& inv) { files({kPath}, std::move(inv)); }
// List order is check order: with both root and query unreadable, the error is the one for root.
void fm_search(Invocation&& inv) {
  files({{"root", Kind::Text}, {"query", Kind::Text}, {"limit", Kind::OptionalSize}}, std::move(inv));
}
void fm_preview(Invocation&& inv) { files({kPath}, std::move(inv)); }
void fm_open(Invocation&& inv) { files({kPath}, std::move(inv)); }
void fm_new_file(Invocation&& inv) { files({kPath}, std::move(inv)); }
void fm_mkdir(Invocation&& inv) { files({kPath}, std::move(inv)); }
void fm_rename(Invocation&& inv) { files({kPath, {"name", Kind::Text}}, std::move(inv)); }
void fm_move(Invocation&& inv) { files({{"sources", Kind::TextList}, {"dest", Kind::Text}}, std::move(inv)); }
void fm_copy(Invocation&& inv) { files({{"sources", Kind::TextList}, {"dest", Kind::Text}}, std::move(inv)); }
void fm_trash(Invocation&& inv) { files({{"paths", Kind::TextList}}, std::move(inv)); }
void fm_props(Invocation&& inv) { files({kPath}, std::move(inv)); }

void pty_shells(Invocation&& inv) { terminal(State::None, {}, std::move(inv)); }
void pty_spawn(Invocation&& inv) {
  terminal(State::Terminal,
           {{"shell", Kind::OptionalText},
            {"cwd", Kind::OptionalText},
            {"cols", Kind::OptionalU16},
            {"rows", Kind::OptionalU16}},
           std::move(inv));
}
void pty_write(Invocation&& inv) {
  terminal(State::Terminal, {{"id", Kind::U32}, {"data", Kind::Text}}, std::move(inv));
}
// Unlike pty_spawn, where cols and rows go through the optional reader, a resize uses the required
// one for both.
void pty_resize(Invocation&& inv) {
  terminal(State::Terminal, {{"id", Kind::U32}, {"cols", Kind::U16}, {"rows", Kind::U16}}, std::move(inv));
}
void pty_kill(Invocation&& inv) { terminal(State::Terminal, {{"id", Kind::U32}}, std::move(inv)); }

void sysmon_snapshot(Invocation&& inv) { sysmon(State::Sysmon, {}, std::move(inv)); }
void sysmon_processes(Invocation&& inv) { sysmon(State::Sysmon, {}, std::move(inv)); }
void sysmon_kill(Invocation&& inv) {
  sysmon(State::Sysmon, {{"pid", Kind::U32}, {"tree", Kind::OptionalBool}}, std::move(inv));
}
// Takes a pid like sysmon_kill but looks up no state, so a missing SysmonState does not stop it
// before the arguments.
void sysmon_priority(Invocation&& inv) {
  sysmon(State::None, {{"pid", Kind::U32}, {"level", Kind::Text}}, std::move(inv));
}
void sysmon_services(Invocation&& inv) { sysmon(State::None, {}, std::move(inv)); }
void sysmon_startup(Invocation&& inv) { sysmon(State::None, {}, std::move(inv)); }
void sysmon_app_windows(Invocation&& inv) { sysmon(State::None, {}, std::move(inv)); }
void sysmon_run(Invocation&& inv) { sysmon(State::None, {{"cmd", Kind::Text}}, std::move(inv)); }
void sysmon_gpus(Invocation&& inv) { sysmon(State::Sysmon, {}, std::move(inv)); }

void opt_disk_usage(Invocation&& inv) { optimizer(std::move(inv)); }
void opt_services(Invocation&& inv) { optimizer(std::move(inv)); }
void opt_startup(Invocation&& inv) { optimizer(std::move(inv)); }
void opt_scan_junk(Invocation&& inv) { optimizer(std::move(inv)); }
void opt_clean(Invocation&& inv) { optimizer(std::move(inv)); }

void status(Invocation&& inv) { security({}, std::move(inv)); }
void av_scan(Invocation&& inv) {
  security({{"mode", Kind::Text}, {"path", Kind::OptionalText}}, std::move(inv));
}
void av_update(Invocation&& inv) { security({}, std::move(inv)); }
void av_quarantine(Invocation&& inv) { security({kPath}, std::move(inv)); }
void av_quarantine_list(Invocation&& inv) { security({}, std::move(inv)); }
void av_quarantine_restore(Invocation&& inv) { security({{"name", Kind::Text}}, std::move(inv)); }
void av_quarantine_delete(Invocation&& inv) { security({{"name", Kind::Text}}, std::move(inv)); }
void rt_protect(Invocation&& inv) { security({{"on", Kind::Bool}}, std::move(inv)); }
void usb_scan(Invocation&& inv) { security({kPath}, std::move(inv)); }
void download_check(Invocation&& inv) { security({kPath}, std::move(inv)); }
void net_inspect(Invocation&& inv) { security({}, std::move(inv)); }
void fw_rules(Invocation&& inv) { security({}, std::move(inv)); }
void fw_set_rule(Invocation&& inv) {
  security({{"name", Kind::Text}, {"action", Kind::Text}, {"port", Kind::OptionalU16}}, std::move(inv));
}
void shield_folders(Invocation&& inv) { security({}, std::move(inv)); }
void shield_add(Invocation&& inv) { security({{"folder", Kind::Text}}, std::move(inv)); }
void shield_remove(Invocation&& inv) { security({{"folder", Kind::Text}}, std::move(inv)); }
void exclusions(Invocation&& inv) { security({}, std::move(inv)); }
void exclusion_add(Invocation&& inv) { security({kPath}, std::move(inv)); }
void exclusion_remove(Invocation&& inv) { security({kPath}, std::move(inv)); }
void schedule(Invocation&& inv) { security({}, std::move(inv)); }
void schedule_add(Invocation&& inv) { security({{"mode", Kind::Text}, {"time", Kind::Text}}, std::move(inv)); }
void schedule_remove(Invocation&& inv) { security({{"id", Kind::Text}}, std::move(inv)); }
void history(Invocation&& inv) { security({}, std::move(inv)); }

void orlim_rd_info(Invocation&& inv) { remote({}, std::move(inv)); }
void orlim_rd_start(Invocation&& inv) { remote({}, std::move(inv)); }
void orlim_rd_set_password(Invocation&& inv) { remote({{"password", Kind::Text}}, std::move(inv)); }
void orlim_rd_new_password(Invocation&& inv) { remote({}, std::move(inv)); }

}  // namespace orlim::cmd
