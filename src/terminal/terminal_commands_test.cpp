/*
 * Runs the terminal's command table against real shell scripts started on a pseudo-terminal. A
 * call goes in through the family's table and is answered from the queue's thread, while the
 * session's events arrive separately at a recording application. The tests therefore wait on
 * conditions, never on fixed delays, and compare the recorded order. Each table has its own
 * application and state, so the first session is number 1 in each test.
 */
#include "terminal/terminal_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "commands/family.hpp"
#include "terminal/terminal_test_fixture.hpp"
#include "testing/command_call.hpp"
#include "testing/fakes.hpp"

namespace orlim {
namespace {

using nlohmann::json;

// The application's side of events: what the sessions' reader threads sent.
class RecordingApp : public fw::testing::FakeApp {
 public:
  // Takes the place of the base recording, so FakeApp::events stays empty here and names go
  // unchecked; the tests read sent_ instead.
  Result<void> emit(const std::string& name, const json& payload) override {
    {
      // The lock ends before the notify, so a woken waiter does not at once block on it again.
      std::lock_guard lock(mu_);
      sent_.emplace_back(name, payload);
    }
    cv_.notify_all();
    return {};
  }
  // The condition is tested before sleeping, so an exit recorded before the call counts too. False
  // after ten seconds.
  bool wait_exit(uint32_t id) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(10),
                        [&] { return testing::EventLog::count(sent_, "pty-exit", id) > 0; });
  }
  // Searches the joined output, so a part split over two events, "rea" and "dy", is still found.
  bool wait_output(uint32_t id, const std::string& part) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] {
      return testing::EventLog::data_of(sent_, id).find(part) != std::string::npos;
    });
  }
  // A copy, since reader threads may append while the caller looks at it.
  std::vector<std::pair<std::string, json>> sent() {
    std::lock_guard lock(mu_);
    return sent_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, json>> sent_;
};

// Calls one command of the family's table and waits for its one answer.
class Table {
 public:
  explicit Table(const char* panel) : shell_(panel), family_(terminal_family(shell_)) {
    // Registers the terminal state only when the panel is the Terminal app; on other panels the
    // registry stays without it.
    if (family_.manage_states) family_.manage_states(app_->registry);
  }

  std::string call(const std::string& command, const json& payload) {
    return ::orlim::testing::call_command(family_, command, payload, app_);
  }
  RecordingApp& app() { return *app_; }
  fw::AppHandle app_handle() { return app_; }
  const commands::Family& family() const { return family_; }

 private:
  // Must stand before family_: the family is built from it and its manage_states keeps a reference
  // to it.
  commands::ShellContext shell_;
  commands::Family family_;
  std::shared_ptr<RecordingApp> app_ = std::make_shared<RecordingApp>();
};

TEST(TerminalTable, SessionOutputReachesTheApplicationAsEvents) {
  testing::ScratchDir dir;
  const std::string shell = testing::make_file(dir, "greeter", "#!/bin/sh\necho \"hi $*\"\n", 0755);
  Table table("https://app.orlim.example/app/terminal?standalone=1");
  // Only the width is given; the absent rows must be accepted as well.
  EXPECT_EQ(table.call("pty_spawn", {{"shell", shell}, {"cols", 80}}), json({{"id", 1}, {"shell", shell}}).dump());
  ASSERT_TRUE(table.app().wait_exit(1));
  const auto sent = table.app().sent();
  // The script got no arguments, so "hi $*" leaves "hi " with its space, and the terminal turns
  // the line feed into "\r\n".
  EXPECT_EQ(testing::EventLog::data_of(sent, 1), "hi \r\n");
  EXPECT_EQ(sent.back(), (std::pair<std::string, json>{"pty-exit", {{"id", 1}}}));

  // The shell has exited but its session stays in the table until a kill, so whatever the write
  // answers, it is not the unknown-id error.
  EXPECT_NE(table.call("pty_write", {{"id", 1}, {"data", "x"}}), "! no such terminal") << "known until killed";
  EXPECT_EQ(table.call("pty_kill", {{"id", 1}}), "null");
  EXPECT_EQ(table.call("pty_write", {{"id", 1}, {"data", "x"}}), "! no such terminal");
  // The unknown id decides the answer here, even with a size of zero by zero.
  EXPECT_EQ(table.call("pty_resize", {{"id", 1}, {"cols", 0}, {"rows", 0}}), "! no such terminal");
  // Only the start is compared, since the list depends on the machine's shells.
  EXPECT_NE(table.call("pty_shells", json::object()).find(R"({"shells":[)"), std::string::npos);
}

// The trap prints "bye" on hang-up and does not exit, so ending this shell yields late output that
// could overtake the answer if the order were not kept.
TEST(TerminalTable, AKillAnswersBeforeTheShellsLastWordsAndItsExit) {
  testing::ScratchDir dir;
  const std::string shell = testing::make_file(
      dir, "trapping", "#!/bin/sh\ntrap 'echo bye' HUP; echo ready; while :; do read -r line; done\n", 0755);
  Table table("https://app.orlim.example/app/terminal?standalone=1");
  ASSERT_EQ(table.call("pty_spawn", {{"shell", shell}}), json({{"id", 1}, {"shell", shell}}).dump());
  // "ready" is printed after the trap is set; a kill sent earlier could end the shell without its
  // "bye".
  ASSERT_TRUE(table.app().wait_output(1, "ready"));
  // What the application had been sent when the answer came.
  struct Seen {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<std::vector<std::pair<std::string, json>>> at_answer;
  };
  auto seen = std::make_shared<Seen>();
  // Built by hand because Table::call gives back only the answer's text, and this test needs the
  // events as they stood at the moment of the answer.
  fw::Invocation inv;
  inv.command = "pty_kill";
  inv.payload.value = {{"id", 1}};
  inv.app = table.app_handle();
  auto& app = table.app();
  inv.responder = fw::Responder([seen, &app](Result<json> r) {
    EXPECT_TRUE(r.ok() && *r == nullptr);
    std::lock_guard lock(seen->mu);
    // Taken inside the responder, before the answer returns to the queue. It locks the
    // application's mutex while holding this one; nothing here takes them the other way round.
    seen->at_answer = app.sent();
    seen->cv.notify_all();
  });
  commands::find_command(table.family(), "pty_kill")->run(std::move(inv));
  ASSERT_TRUE(table.app().wait_exit(1));
  std::unique_lock lock(seen->mu);
  // The exit event alone does not show that the responder has finished, so its result is awaited
  // separately.
  ASSERT_TRUE(seen->cv.wait_for(lock, std::chrono::seconds(10), [&] { return seen->at_answer.has_value(); }));
  EXPECT_EQ(testing::EventLog::count(*seen->at_answer, "pty-exit", 1), 0u);
  EXPECT_EQ(testing::EventLog::data_of(*seen->at_answer, 1).find("bye"), std::string::npos);
  const auto sent = table.app().sent();
  // Shows that "bye" did come later, so its absence above is a matter of order and not of a trap
  // that never ran.
  EXPECT_NE(testing::EventLog::data_of(sent, 1).find("bye"), std::string::npos);
  EXPECT_EQ(testing::EventLog::count(sent, "pty-exit", 1), 1u);
  EXPECT_EQ(sent.back(), (std::pair<std::string, json>{"pty-exit", {{"id", 1}}}));
}

// The two commands fail at different steps. pty_spawn asks for the managed state, and that missing
// argument is reported rather than the gate's refusal; pty_shells takes no arguments, so the gate
// answers.
TEST(TerminalTable, OtherPanelsHoldNoSessionsAndRefuseTheShellList) {
  Table table("https://app.orlim.example/app/remote-sensing?standalone=1&sv=1.0.1.52");
  EXPECT_EQ(table.call("pty_spawn", json::object()),
            "! state not managed for field `state` on command `pty_spawn`. You must call `.manage()` before using "
            "this command");
  EXPECT_EQ(table.call("pty_shells", json::object()), "! terminal commands are only available in the Terminal app");
}

}  // namespace
}  // namespace orlim
