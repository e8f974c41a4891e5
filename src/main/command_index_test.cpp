#include "main/command_index.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "commands/frame.hpp"
#include "commands/shell_context.hpp"
#include "testing/fakes.hpp"
#include "main/families.hpp"
#include "packages/download_slot.hpp"
#include "pc_optimizer/pc_optimizer_state.hpp"
#include "security_suite/security_suite_state.hpp"
#include "system_monitor/system_monitor_state.hpp"
#include "terminal/terminal_state.hpp"

namespace orlim {
namespace {

using fw::json;
using fw::testing::FakeApp;
using fw::testing::FakeWindow;
using namespace std::chrono_literals;
using commands::Runs;

constexpr const char* kRemoteSensing = "https://app.orlim.example/app/remote-sensing?standalone=1&sv=1.0.1.52";

// The handler of an executable built for `panel`.
struct Shell {
  explicit Shell(std::string panel) : context(std::move(panel)) {}
  commands::ShellContext context;
  CommandIndex index = std::move(CommandIndex::build(shell_families(context)).value());
};

const CommandIndex& remote_sensing_index() {
  static const Shell* shell = new Shell(kRemoteSensing);
  return shell->index;
}

std::string state_error(const std::string& key, const std::string& command) {
  return "! state not managed for field `" + key + "` on command `" + command +
         "`. You must call `.manage()` before using this command";
}
std::string missing(const std::string& key, const std::string& command) {
  return "! invalid args `" + key + "` for command `" + command + "`: command " + command +
         " missing required key " + key;
}
std::string bytes_error(const std::string& key, const std::string& command) {
  return "! invalid args `" + key + "` for command `" + command + "`: command " + command +
         " expected a value for key " + key + " but the IPC call used a bytes payload";
}

const std::string kFiles = "! file commands are only available in the File Manager app";
const std::string kTerminal = "! terminal commands are only available in the Terminal app";
const std::string kSysmon = "! system monitor commands are only available in the System Monitor app";
const std::string kRemote = "! not the remote-desktop app";

// Records the one answer of a call and when it came: on the dispatching thread before
// the handler returned, or on another thread once the handler had returned. A task's
// answer waits for the handler's return, so a handler that waited for its task times out.
struct Probe {
  std::mutex mu;
  std::condition_variable cv;
  std::thread::id dispatcher = std::this_thread::get_id();
  bool returned = false;
  std::optional<std::string> answer;
  std::string when;

  void record(Result<json> reply) {
    std::unique_lock lock(mu);
    if (std::this_thread::get_id() == dispatcher && !returned) {
      when = "now";
    } else {
      bool after = cv.wait_for(lock, 10s, [&] { return returned; });
      when = after ? "task" : "handler waited for its task";
    }
    answer = reply ? "= " + reply->dump() : "! " + reply.error();
    cv.notify_all();
  }
  void handler_returned() {
    std::lock_guard lock(mu);
    returned = true;
    cv.notify_all();
  }
  bool wait_answer() {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 20s, [&] { return answer.has_value(); });
  }
};

enum class Caller { ForeignMain, NoWindow };

struct Call {
  std::shared_ptr<Probe> probe = std::make_shared<Probe>();
  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
  fw::Invocation inv;

  Call(const std::string& command, const char* payload, Caller caller = Caller::ForeignMain) {
    inv.command = command;
    if (payload) {
      inv.payload.value = json::parse(payload);
    } else {
      inv.payload.is_bytes = true;
      inv.payload.bytes = {0x7b, 0x7d};
    }
    // A main window showing a page of another host: never the application's own page.
    if (caller == Caller::ForeignMain) inv.window = std::make_shared<FakeWindow>("main", "https://elsewhere.test/");
    inv.app = app;
    auto probe_ref = probe;
    inv.responder = fw::Responder([probe_ref](Result<json> r) { probe_ref->record(std::move(r)); });
  }

  // Runs the handler; answers "<when> <answer>".
  std::string run(const CommandIndex& index = remote_sensing_index()) {
    bool handled = index.invoke(inv);
    probe->handler_returned();
    if (!handled) return "not handled";
    if (!probe->wait_answer()) return "no answer";
    std::lock_guard lock(probe->mu);
    return probe->when + " " + *probe->answer;
  }
};

struct NameRow {
  const char* command;
  const char* runs;
  const char* payload;  // the call's arguments
  // None: the command would reach the desktop (speech, secret store, home folder), so
  // only its mode is checked here.
  std::optional<std::string> expected;
};

const std::string kGateOwn = "! gate: not the application's own page";

// Every name the handler serves, with arguments that pass its own readers where it has
// any, from a main window on a foreign page, in a build for the remote-sensing panel.
const std::vector<NameRow>& all_names() {
  static const std::vector<NameRow> rows = {
      {"orlim_window_ctl", "task", "{}", missing("op", "orlim_window_ctl")},
      {"orlim_open_window", "task", "{}", missing("url", "orlim_open_window")},
      {"orlim_open_app_window", "now", "{}", missing("url", "orlim_open_app_window")},
      {"orlim_gate_open", "now", "{}", kGateOwn},
      {"orlim_gate_show", "now", "{}", kGateOwn},
      {"orlim_app_ready", "now", "{}", "! ready: not the application's own page"},
      {"tts_available", "now", "{}", std::nullopt},
      {"tts_speak", "now", "{}", missing("text", "tts_speak")},
      {"tts_stop", "now", "{}", std::nullopt},
      {"orlim_update_begin", "now", R"({"filename":"orlim-1.0.2.deb"})", state_error("slot", "orlim_update_begin")},
      {"orlim_update_chunk", "now", R"({"data":"AAAA"})", state_error("slot", "orlim_update_chunk")},
      {"orlim_update_install", "now", "{}", state_error("slot", "orlim_update_install")},
      {"orlim_signin_state", "now", "{}", "! no"},
      {"orlim_signin_share", "task", R"({"ticket":"t-1"})", "! no"},
      {"orlim_signin_mint", "task", R"({"access":"a-1"})", "! no"},
      {"orlim_signin_forget", "task", "{}", std::nullopt},
      {"orlim_signin_forget_here", "task", "{}", "! no"},
      {"fm_roots", "now", "{}", kFiles},
      {"fm_list", "now", R"({"path":"/tmp"})", kFiles},
      {"fm_search", "now", R"({"root":"/tmp","query":"a"})", kFiles},
      {"fm_preview", "now", R"({"path":"/tmp/a"})", kFiles},
      {"fm_open", "now", R"({"path":"/tmp/a"})", kFiles},
      {"fm_new_file", "now", R"({"path":"/tmp/a"})", kFiles},
      {"fm_mkdir", "now", R"({"path":"/tmp/a"})", kFiles},
      {"fm_rename", "now", R"({"path":"/tmp/a","name":"b"})", kFiles},
      {"fm_move", "now", R"({"sources":["/tmp/a"],"dest":"/tmp/b"})", kFiles},
      {"fm_copy", "now", R"({"sources":["/tmp/a"],"dest":"/tmp/b"})", kFiles},
      {"fm_trash", "now", R"({"paths":["/tmp/a"]})", kFiles},
      {"fm_props", "now", R"({"path":"/tmp/a"})", kFiles},
      {"pty_shells", "now", "{}", kTerminal},
      {"pty_spawn", "now", R"({"cols":80,"rows":24})", state_error("state", "pty_spawn")},
      {"pty_write", "now", R"({"id":1,"data":"ls"})", state_error("state", "pty_write")},
      {"pty_resize", "now", R"({"id":1,"cols":80,"rows":24})", state_error("state", "pty_resize")},
      {"pty_kill", "now", R"({"id":1})", state_error("state", "pty_kill")},
      {"sysmon_snapshot", "now", "{}", state_error("state", "sysmon_snapshot")},
      {"sysmon_processes", "now", "{}", state_error("state", "sysmon_processes")},
      {"sysmon_kill", "now", R"({"pid":4242,"tree":true})", state_error("state", "sysmon_kill")},
      {"sysmon_priority", "now", R"({"pid":4242,"level":"low"})", kSysmon},
      {"sysmon_services", "now", "{}", kSysmon},
      {"sysmon_startup", "now", "{}", kSysmon},
      {"sysmon_app_windows", "now", "{}", kSysmon},
      {"sysmon_run", "now", R"({"cmd":"true"})", kSysmon},
      {"sysmon_gpus", "now", "{}", state_error("state", "sysmon_gpus")},
      {"opt_disk_usage", "now", "{}", state_error("state", "opt_disk_usage")},
      {"opt_services", "now", "{}", state_error("state", "opt_services")},
      {"opt_startup", "now", "{}", state_error("state", "opt_startup")},
      {"opt_scan_junk", "now", "{}", state_error("state", "opt_scan_junk")},
      {"opt_clean", "now", "{}", state_error("state", "opt_clean")},
      {"status", "now", "{}", state_error("state", "status")},
      {"av_scan", "now", R"({"mode":"quick"})", state_error("state", "av_scan")},
      {"av_update", "now", "{}", state_error("state", "av_update")},
      {"av_quarantine", "now", R"({"path":"/tmp/a"})", state_error("state", "av_quarantine")},
      {"av_quarantine_list", "now", "{}", state_error("state", "av_quarantine_list")},
      {"av_quarantine_restore", "now", R"({"name":"a"})", state_error("state", "av_quarantine_restore")},
      {"av_quarantine_delete", "now", R"({"name":"a"})", state_error("state", "av_quarantine_delete")},
      {"rt_protect", "now", R"({"on":true})", state_error("state", "rt_protect")},
      {"usb_scan", "now", R"({"path":"/media"})", state_error("state", "usb_scan")},
      {"download_check", "now", R"({"path":"/tmp/a"})", state_error("state", "download_check")},
      {"net_inspect", "now", "{}", state_error("state", "net_inspect")},
      {"fw_rules", "now", "{}", state_error("state", "fw_rules")},
      {"fw_set_rule", "now", R"({"name":"ssh","action":"deny","port":22})", state_error("state", "fw_set_rule")},
      {"shield_folders", "now", "{}", state_error("state", "shield_folders")},
      {"shield_add", "now", R"({"folder":"/tmp"})", state_error("state", "shield_add")},
      {"shield_remove", "now", R"({"folder":"/tmp"})", state_error("state", "shield_remove")},
      {"exclusions", "now", "{}", state_error("state", "exclusions")},
      {"exclusion_add", "now", R"({"path":"/tmp"})", state_error("state", "exclusion_add")},
      {"exclusion_remove", "now", R"({"path":"/tmp"})", state_error("state", "exclusion_remove")},
      {"schedule", "now", "{}", state_error("state", "schedule")},
      {"schedule_add", "now", R"({"mode":"quick","time":"03:00"})", state_error("state", "schedule_add")},
      {"schedule_remove", "now", R"({"id":"1"})", state_error("state", "schedule_remove")},
      {"history", "now", "{}", state_error("state", "history")},
      {"orlim_rd_info", "task", "{}", kRemote},
      {"orlim_rd_start", "task", "{}", kRemote},
      {"orlim_rd_set_password", "task", R"({"password":"correct horse"})", kRemote},
      {"orlim_rd_new_password", "task", "{}", kRemote},
      {"orlim_plenor_begin", "now", R"({"filename":"orlim-game.AppImage"})", state_error("slot", "orlim_plenor_begin")},
      {"orlim_plenor_chunk", "now", R"({"data":"AAAA"})", state_error("slot", "orlim_plenor_chunk")},
      {"orlim_plenor_cancel", "now", "{}", state_error("slot", "orlim_plenor_cancel")},
      {"orlim_plenor_install", "task", "{}", state_error("slot", "orlim_plenor_install")},
      {"orlim_plenor_installed", "task", "{}", std::nullopt},
      {"orlim_plenor_launch", "now", "{}", missing("path", "orlim_plenor_launch")},
  };
  return rows;
}

TEST(DispatchTable, EveryNameRunsItsWayAndStopsAtItsFirstCheck) {
  for (const auto& row : all_names()) {
    SCOPED_TRACE(row.command);
    auto mode = remote_sensing_index().mode(row.command);
    ASSERT_TRUE(mode.has_value());
    EXPECT_EQ(*mode == Runs::Now ? "now" : "task", std::string(row.runs));
    if (!row.expected) continue;
    Call call(row.command, row.payload);
    EXPECT_EQ(call.run(), std::string(row.runs) + " " + *row.expected);
  }
}

TEST(DispatchTable, NamesThatAreNotExactlyACommandAreNotHandled) {
  const std::string names[] = {
      "Orlim_window_ctl", "ORLIM_WINDOW_CTL", " orlim_window_ctl", "orlim_window_ctl ", "orlim_window_ctl\n",
      "\torlim_gate_open", "Fm_list",          "fm_lis",            "fm_list_",          "orlim_gate",
      "orlim_gate_show2", "plugin:window|title", "",               std::string("fm_list\0", 8),
      // Declared and granted, but served by nobody.
      "mivo_devtools", "mivo_private_window", "mivo_set_options",
  };
  for (const auto& name : names) {
    SCOPED_TRACE("[" + name + "]");
    EXPECT_FALSE(remote_sensing_index().mode(name).has_value());
    Call call(name, R"({"path":"/tmp"})");
    EXPECT_EQ(call.run(), "not handled");
    // Left for the framework to answer: nothing taken out, nothing answered yet.
    EXPECT_EQ(call.inv.command, name);
    EXPECT_TRUE(call.inv.app);
    EXPECT_FALSE(call.probe->answer.has_value());
  }
}

enum Setup { kNoStates = 0, kTerminalState = 1, kSysmonState = 2, kUpdateSlot = 4 };

struct OrderRow {
  const char* name;
  const char* command;
  const char* payload;  // nullptr: a raw-bytes payload
  int states;
  Caller caller;
  std::string expected;
};

class DispatchOrder : public ::testing::TestWithParam<OrderRow> {};

TEST_P(DispatchOrder, FirstFailingStepAnswers) {
  const OrderRow& row = GetParam();
  Call call(row.command, row.payload, row.caller);
  if (row.states & kTerminalState) call.app->registry.manage(std::make_shared<TerminalState>());
  if (row.states & kSysmonState) call.app->registry.manage(std::make_shared<SysmonState>());
  if (row.states & kUpdateSlot) call.app->registry.manage(std::make_shared<UpdateSlot>());
  EXPECT_EQ(call.run(), row.expected);
}

const OrderRow kOrderRows[] = {
    // Arguments come before the gate and before the own-page check.
    {"priority_without_pid_is_an_argument_error", "sysmon_priority", R"({"level":"low"})", kNoStates,
     Caller::ForeignMain, "now " + missing("pid", "sysmon_priority")},
    {"priority_second_argument_checked_too", "sysmon_priority", R"({"pid":12})", kNoStates, Caller::ForeignMain,
     "now " + missing("level", "sysmon_priority")},
    {"mint_without_access_from_foreign_page", "orlim_signin_mint", "{}", kNoStates, Caller::ForeignMain,
     "task " + missing("access", "orlim_signin_mint")},
    {"share_without_ticket_from_foreign_page", "orlim_signin_share", R"({"access":"x"})", kNoStates,
     Caller::ForeignMain, "task " + missing("ticket", "orlim_signin_share")},
    {"share_without_window_is_not_a_window", "orlim_signin_share", R"({"ticket":"t"})", kNoStates,
     Caller::NoWindow, "task ! current webview is not a WebviewWindow"},
    {"signin_state_without_window", "orlim_signin_state", "{}", kNoStates, Caller::NoWindow,
     "now ! current webview is not a WebviewWindow"},
    {"set_password_missing_before_gate", "orlim_rd_set_password", "{}", kNoStates, Caller::ForeignMain,
     "task " + missing("password", "orlim_rd_set_password")},
    {"fm_search_limit_checked_before_gate", "fm_search", R"({"root":"/","query":"a","limit":-1})", kNoStates,
     Caller::ForeignMain,
     "now ! invalid args `limit` for command `fm_search`: invalid value: integer `-1`, expected usize"},

    // The state comes before the arguments; with it registered, arguments then gate.
    {"state_before_bad_arguments", "pty_resize", R"({"cols":"wide"})", kNoStates, Caller::ForeignMain,
     "now " + state_error("state", "pty_resize")},
    {"state_before_bytes_payload", "sysmon_kill", nullptr, kNoStates, Caller::ForeignMain,
     "now " + state_error("state", "sysmon_kill")},
    {"registered_state_then_gate", "pty_resize", R"({"id":3,"cols":80,"rows":24})", kTerminalState,
     Caller::ForeignMain, "now " + kTerminal},
    {"registered_sysmon_state_then_gate", "sysmon_kill", R"({"pid":4242})", kSysmonState, Caller::ForeignMain,
     "now " + kSysmon},
    {"kill_tree_as_text_before_the_gate", "sysmon_kill", R"({"pid":4242,"tree":"true"})", kSysmonState,
     Caller::ForeignMain, "now ! invalid args `tree` for command `sysmon_kill`: invalid type: a string, expected a boolean"},
    {"kill_tree_null_is_false", "sysmon_kill", R"({"pid":4242,"tree":null})", kSysmonState, Caller::ForeignMain,
     "now " + kSysmon},
    {"u16_too_big", "pty_resize", R"({"id":3,"cols":70000,"rows":24})", kTerminalState, Caller::ForeignMain,
     "now ! invalid args `cols` for command `pty_resize`: invalid value: integer `70000`, expected u16"},
    {"u16_negative", "pty_resize", R"({"id":3,"cols":80,"rows":-1})", kTerminalState, Caller::ForeignMain,
     "now ! invalid args `rows` for command `pty_resize`: invalid value: integer `-1`, expected u16"},
    {"u16_fraction", "pty_resize", R"({"id":3,"cols":2.5,"rows":24})", kTerminalState, Caller::ForeignMain,
     "now ! invalid args `cols` for command `pty_resize`: invalid type: floating point `2.5`, expected u16"},
    {"u32_as_string", "pty_write", R"({"id":"3","data":"x"})", kTerminalState, Caller::ForeignMain,
     "now ! invalid args `id` for command `pty_write`: invalid type: a string, expected u32"},

    // Argument rules through the handler.
    {"speak_without_text", "tts_speak", R"({"lang":"fa"})", kNoStates, Caller::ForeignMain,
     "now " + missing("text", "tts_speak")},
    {"speak_with_null_text", "tts_speak", R"({"text":null})", kNoStates, Caller::ForeignMain,
     "now ! invalid args `text` for command `tts_speak`: invalid type: null, expected a string"},
    {"update_chunk_data_a_number", "orlim_update_chunk", R"({"data":42})", kUpdateSlot, Caller::ForeignMain,
     "now ! invalid args `data` for command `orlim_update_chunk`: invalid type: integer `42`, expected a string"},
    {"bytes_payload_first_named_argument", "fm_rename", nullptr, kNoStates, Caller::ForeignMain,
     "now " + bytes_error("path", "fm_rename")},
    {"bytes_payload_optional_argument", "av_scan", nullptr, kNoStates, Caller::ForeignMain,
     "now " + state_error("state", "av_scan")},
    {"bytes_payload_task", "orlim_rd_set_password", nullptr, kNoStates, Caller::ForeignMain,
     "task " + bytes_error("password", "orlim_rd_set_password")},
    {"bytes_payload_optional_only", "pty_spawn", nullptr, kTerminalState, Caller::ForeignMain,
     "now " + bytes_error("shell", "pty_spawn")},
    {"bytes_payload_without_named_arguments", "fm_roots", nullptr, kNoStates, Caller::ForeignMain,
     "now " + kFiles},
    {"bytes_payload_remote_without_arguments", "orlim_rd_info", nullptr, kNoStates, Caller::ForeignMain,
     "task " + kRemote},
    {"array_payload_counts_as_absent", "fm_list", R"(["/tmp"])", kNoStates, Caller::ForeignMain,
     "now " + missing("path", "fm_list")},
    {"string_payload_optional_arguments_absent", "pty_spawn", R"("bash")", kTerminalState, Caller::ForeignMain,
     "now " + kTerminal},
    {"extra_members_ignored", "fm_list", R"({"path":"/tmp","recursive":true,"Path":7})", kNoStates,
     Caller::ForeignMain, "now " + kFiles},
    {"gate_show_same_as_open_without_window", "orlim_gate_show", "{}", kNoStates, Caller::NoWindow,
     "now ! current webview is not a WebviewWindow"},
    {"gate_open_without_window", "orlim_gate_open", "{}", kNoStates, Caller::NoWindow,
     "now ! current webview is not a WebviewWindow"},
};

INSTANTIATE_TEST_SUITE_P(Rows, DispatchOrder, ::testing::ValuesIn(kOrderRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Past a passing gate, a panel command's body runs, or is not part of this build yet.
struct FrameRow {
  const char* name;
  const char* command;
  const char* panel_address;
  std::string expected;
  const char* args = nullptr;  // the shared arguments when null
  bool prefix = false;          // the answer reads the machine: only its start is fixed
};

class PanelFrame : public ::testing::TestWithParam<FrameRow> {};

TEST_P(PanelFrame, GateDecidesOnThePanelAddress) {
  const FrameRow& row = GetParam();
  Shell shell(row.panel_address);
  // A password the rules refuse: past the gate, nothing outside the test runs.
  Call call(row.command, row.args ? row.args : R"({"path":"/tmp","id":3,"pid":4242,"password":"short"})");
  call.app->registry.manage(std::make_shared<TerminalState>());
  call.app->registry.manage(std::make_shared<SysmonState>());
  call.app->registry.manage(std::make_shared<OptimizerState>());
  call.app->registry.manage(std::make_shared<security::SecurityState>());
  std::string got = call.run(shell.index);
  const std::string answer = got.substr(got.find(' ') + 1);
  if (row.prefix) {
    EXPECT_TRUE(answer.starts_with(row.expected)) << answer;
  } else {
    EXPECT_EQ(answer, row.expected);
  }
}

const std::string kNotInBuild = "! not available in this build";
const FrameRow kFrameRows[] = {
    // The file manager's body runs: "/tmp" is a folder, which has no preview.
    {"file_manager_panel", "fm_preview", "https://app.orlim.example/app/file-manager?standalone=1",
     "! Is a directory (os error 21)"},
    {"file_manager_gate_refuses_elsewhere", "fm_list", "https://app.orlim.example/app/remote-sensing?standalone=1",
     kFiles},
    // The terminal's bodies are built: killing an id never given out answers null.
    {"terminal_panel_with_state", "pty_kill", "https://app.orlim.example/app/terminal", "= null"},
    // Its body runs on this machine: a protected pid shows the gate passed and signals nothing.
    {"system_monitor_panel", "sysmon_kill", "https://app.orlim.example/app/system-monitor",
     "! this process cannot be ended", R"({"pid":4})"},
    {"pc_optimizer_panel", "opt_disk_usage", "https://app.orlim.example/app/pc-optimizer", R"(= {"usage":[)", nullptr,
     true},
    {"security_suite_panel", "av_quarantine", "https://app.orlim.example/app/security-suite",
     "! cannot read file"},
    {"remote_desktop_panel", "orlim_rd_set_password", "https://app.orlim.example/app/remote-desktop",
     "! bad password"},
    {"remote_desktop_elsewhere", "orlim_rd_info", "https://app.orlim.example/app/remote-sensing", kRemote},
};

INSTANTIATE_TEST_SUITE_P(Rows, PanelFrame, ::testing::ValuesIn(kFrameRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandIndexBuild, ANameClaimedTwiceStopsTheStart) {
  commands::ShellContext shell(kRemoteSensing);
  auto families = shell_families(shell);
  families.push_back(commands::Family{{.name = "again"}, {families[0].commands[0]}, nullptr});
  auto index = CommandIndex::build(std::move(families));
  ASSERT_FALSE(index.ok());
  EXPECT_EQ(index.error(), "command 'orlim_window_ctl' is claimed twice (family again)");
}

// A family whose bodies can block refuses a row that would run its body on the GTK thread
// (a plain `command` with Runs::Now); its queue and the pool are fine. Facts that no build
// can serve stop the start too.
TEST(CommandIndexBuild, FactsTheTablesBreakStopTheStart) {
  commands::ShellContext shell(kRemoteSensing);
  auto body = [](const commands::Call&) -> Result<json> { return json(nullptr); };
  const commands::FamilyFacts blocking{.name = "probe_family", .bodies = commands::Bodies::OffGtkThread};
  struct Row {
    const char* name;
    commands::FamilyFacts facts;
    commands::Command command;
    std::string refusal;  // empty: the index is built
  };
  const Row rows[] = {
      {"GTK-thread body in a family whose bodies leave it", blocking,
       commands::command(shell, "probe", Runs::Now, commands::args(), commands::no_gate, body),
       "command 'probe' of family probe_family runs its body on the GTK thread, but the family's bodies must "
       "leave it"},
      {"queued body", blocking,
       commands::queued_command(shell, commands::SerialQueue::create(), "probe", commands::args(),
                                commands::no_gate, body),
       ""},
      {"task", blocking, commands::command(shell, "probe", Runs::Task, commands::args(), commands::no_gate, body),
       ""},
      {"GTK-thread body where each row chooses", {.name = "probe_family"},
       commands::command(shell, "probe", Runs::Now, commands::args(), commands::no_gate, body), ""},
      {"app path without a refusal", {.name = "probe_family", .app_path = "/app/probe"},
       commands::command(shell, "probe", Runs::Task, commands::args(), commands::no_gate, body),
       "family probe_family has an app path but no refusal text"},
      {"granted to nobody anywhere", {.name = "probe_family", .granted = false},
       commands::command(shell, "probe", Runs::Task, commands::args(), commands::no_gate, body),
       "family probe_family is granted to no page and has no panel of its own"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<commands::Family> families;
    families.push_back(commands::Family{row.facts, {row.command}, nullptr});
    auto index = CommandIndex::build(std::move(families));
    if (row.refusal.empty()) {
      EXPECT_TRUE(index.ok()) << index.error();
    } else {
      ASSERT_FALSE(index.ok());
      EXPECT_EQ(index.error(), row.refusal);
    }
  }
}

// Every family's table against the command data that the permission manifest is built
// from: the same names, run modes and families, and the family's word on whether the
// capability grants them.
TEST(ShellTables, MatchTheCommandData) {
  std::ifstream in(ORLIM_SOURCE_DIR "/manifest/commands.tsv");
  ASSERT_TRUE(in) << "manifest/commands.tsv";
  std::map<std::string, std::string> data;  // name -> "family runs granted"
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    std::string name, family, runs, granted, handled;
    row >> name >> family >> runs >> granted >> handled;
    if (handled == "yes") data[name] = family + " " + runs + " " + granted;
  }
  std::map<std::string, std::string> tables;
  for (const auto& family : remote_sensing_index().families())
    for (const auto& command : family.commands)
      tables[command.name] = std::string(family.facts.name) + " " + (command.runs == Runs::Now ? "now" : "task") +
                             " " + (family.facts.granted ? "yes" : "no");
  EXPECT_EQ(tables, data);
}

}  // namespace
}  // namespace orlim
