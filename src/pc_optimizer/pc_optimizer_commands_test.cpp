/*
 * Runs the optimizer's commands through the real family and queue, over a scratch tree in place of
 * the machine. The fixture builds the tree and points the system description at it; its call
 * helper makes a fresh shell, family and app, starts the command and waits for the answer from the
 * other thread. One table checks the order of state, gate and body together with the bodies' JSON,
 * and a second test checks which panels register the state.
 */
#include "pc_optimizer/pc_optimizer_commands.hpp"

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "commands/frame.hpp"
#include "testing/fakes.hpp"
#include "testing/files.hpp"
#include "pc_optimizer/pc_optimizer_state.hpp"

namespace orlim {
namespace {

namespace fs = std::filesystem;
using commands::json;

constexpr const char* kShipped = "https://app.orlim.example/app/remote-sensing?standalone=1&sv=1.0.1.52";
constexpr const char* kOptimizerPanel = "https://app.orlim.example/app/pc-optimizer?standalone=1";
// The leading "! " is what call() puts before an error's text, so errors and JSON answers compare
// as plain strings.
const std::string kGate = "! pc optimizer commands are only available in the PC Optimizer app";

std::string state_error(const std::string& command) {
  return "! state not managed for field `state` on command `" + command +
         "`. You must call `.manage()` before using this command";
}

// The family over a fixture tree: a root with one folder, a temporary folder with one
// file, an empty home and a recycle folder; no systemctl on the search path.
class OptimizerFamily : public ::testing::Test {
 protected:
  void SetUp() override {
    root = scratch.path();
    for (const char* folder : {"root/usr", "tmp", "home", "recycle", "empty-path", "etc-autostart"})
      fs::create_directories(root + "/" + folder);
    // Four bytes, which is the size the junk row expects.
    std::ofstream(root + "/tmp/old.tmp") << "junk";
    std::ofstream(root + "/etc-autostart/tool.desktop") << "Name=Tool\nExec=tool\n";
    vars = {{"TMPDIR", root + "/tmp"}, {"HOME", root + "/home"}, {"RECYCLE_BIN", root + "/recycle"}};
    system.root = root + "/root";
    system.env = env_from(vars);
    // An existing but empty folder: systemctl cannot be found there, so the services row gets an
    // empty list whatever the host has installed.
    system.path_env = root + "/empty-path";
    system.system_autostart = root + "/etc-autostart";
  }

  // Answers the call, waiting for the family's queue.
  std::string call(const char* panel, const char* command, bool with_state) {
    // Declared before the family, which keeps a reference to it.
    commands::ShellContext shell(panel);
    auto family = pc_optimizer_family(shell, system);
    const commands::Command* cmd = commands::find_command(family, command);
    EXPECT_NE(cmd, nullptr) << command;
    if (cmd == nullptr) return "";
    // The command itself starts on the caller's thread; moving the body to another one is the
    // queue's work, so the answer may come after run has returned.
    EXPECT_EQ(cmd->runs, commands::Runs::Now) << command;
    auto app = std::make_shared<fw::testing::FakeApp>();
    // Registered by hand and not through the family's manage_states, so a row can combine a
    // present state with a panel that would not register it.
    if (with_state) app->registry.manage(std::make_shared<OptimizerState>());
    struct Answer {
      std::mutex mu;
      std::condition_variable cv;
      std::optional<std::string> text;
    };
    // Shared with the responder, so an answer that comes after the timeout still writes to living
    // memory.
    auto answer = std::make_shared<Answer>();
    fw::Invocation inv;
    inv.command = command;
    inv.payload.value = json::object();
    inv.app = app;
    inv.responder = fw::Responder([answer](Result<json> r) {
      std::lock_guard lock(answer->mu);
      answer->text = r ? r->dump() : "! " + r.error();
      answer->cv.notify_all();
    });
    cmd->run(std::move(inv));
    std::unique_lock lock(answer->mu);
    // The predicate also covers an answer that came before the wait began, whose notification
    // would otherwise be missed.
    if (!answer->cv.wait_for(lock, std::chrono::seconds(20), [&] { return answer->text.has_value(); }))
      return "(no answer)";
    return *answer->text;
  }

  orlim::testing::ScratchDir scratch{"orlim-opt-family"};
  std::string root;
  std::map<std::string, std::string> vars;
  OptimizerSystem system;
};

TEST_F(OptimizerFamily, StateThenGateThenBody) {
  struct stat usr {};
  // A folder's size depends on the filesystem, so the expected number is read here and not written
  // out.
  ASSERT_EQ(::stat((root + "/root/usr").c_str(), &usr), 0);
  struct Row {
    const char* name;
    const char* panel;
    const char* command;
    bool with_state;
    std::string answer;
  };
  // The order matters: the scan must see old.tmp before the clean row, which comes last, moves it
  // to the recycle folder. The first row would get the gate's refusal if the gate were asked
  // before the state.
  const Row rows[] = {
      {"no state in the shipped build: state error, not the gate", kShipped, "opt_clean", false,
       state_error("opt_clean")},
      {"no state in the optimizer's build", kOptimizerPanel, "opt_disk_usage", false, state_error("opt_disk_usage")},
      {"state present in another panel's build: the gate", kShipped, "opt_scan_junk", true, kGate},
      {"disk usage", kOptimizerPanel, "opt_disk_usage", true,
       json{{"usage", {{{"name", root + "/root/usr"}, {"size", usr.st_size}, {"type", "directory"}}}}}.dump()},
      {"junk", kOptimizerPanel, "opt_scan_junk", true,
       json{{"junk", {{{"name", root + "/tmp/old.tmp"}, {"size", 4}, {"type", "temp"}}}}}.dump()},
      {"services without systemctl", kOptimizerPanel, "opt_services", true, R"({"services":[]})"},
      {"startup", kOptimizerPanel, "opt_startup", true,
       json{{"startup",
             {{{"Command", "tool"}, {"Enabled", true}, {"Location", root + "/etc-autostart"}, {"Name", "Tool"}}}}}
           .dump()},
      {"clean", kOptimizerPanel, "opt_clean", true,
       json{{"cleaned", {{{"moved_to", root + "/recycle/old.tmp"}, {"name", root + "/tmp/old.tmp"}}}}}.dump()},
  };
  for (const auto& row : rows) EXPECT_EQ(call(row.panel, row.command, row.with_state), row.answer) << row.name;
  // Checks the move on disk as well, since the answer alone would not prove it.
  EXPECT_TRUE(fs::exists(root + "/recycle/old.tmp"));
}

TEST(OptimizerStates, OnlyTheOptimizersBuildRegistersItsState) {
  struct Row {
    const char* panel;
    bool registered;
  };
  const Row rows[] = {{kShipped, false}, {kOptimizerPanel, true},
                      {"https://app.orlim.example/app/system-monitor", false}};
  for (const auto& row : rows) {
    commands::ShellContext shell(row.panel);
    // The default system describes the real machine, but no command is run here, so nothing of it
    // is read or cleaned.
    auto family = pc_optimizer_family(shell);
    fw::StateRegistry states;
    ASSERT_TRUE(family.manage_states) << row.panel;
    family.manage_states(states);
    EXPECT_EQ(states.get<OptimizerState>() != nullptr, row.registered) << row.panel;
  }
}

}  // namespace
}  // namespace orlim
