#include "terminal/terminal_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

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
  Result<void> emit(const std::string& name, const json& payload) override {
    {
      std::lock_guard lock(mu_);
      sent_.emplace_back(name, payload);
    }
    cv_.notify_all();
    return {};
  }
  bool wait_exit(uint32_t id) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(10),
                        [&] { return testing::EventLog::count(sent_, "pty-exit", id) > 0; });
  }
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
    if (family_.manage_states) family_.manage_states(app_->registry);
  }

  std::string call(const std::string& command, const json& payload) {
    return ::orlim::testing::call_command(family_, command, payload, app_);
  }
  RecordingApp& app() { return *app_; }

 private:
  commands::ShellContext shell_;
  commands::Family family_;
  std::shared_ptr<RecordingApp> app_ = std::make_shared<RecordingApp>();
};

TEST(TerminalTable, SessionOutputReachesTheApplicationAsEvents) {
  testing::ScratchDir dir;
  const std::string shell = testing::make_file(dir, "greeter", "#!/bin/sh\necho \"hi $*\"\n", 0755);
  Table table("https://app.orlim.example/app/terminal?standalone=1");
  EXPECT_EQ(table.call("pty_spawn", {{"shell", shell}, {"cols", 80}}), json({{"id", 1}, {"shell", shell}}).dump());
  ASSERT_TRUE(table.app().wait_exit(1));
  const auto sent = table.app().sent();
  EXPECT_EQ(testing::EventLog::data_of(sent, 1), "hi \r\n");
  EXPECT_EQ(sent.back(), (std::pair<std::string, json>{"pty-exit", {{"id", 1}}}));

  EXPECT_NE(table.call("pty_write", {{"id", 1}, {"data", "x"}}), "! no such terminal") << "known until killed";
  EXPECT_EQ(table.call("pty_kill", {{"id", 1}}), "null");
  EXPECT_EQ(table.call("pty_write", {{"id", 1}, {"data", "x"}}), "! no such terminal");
  EXPECT_EQ(table.call("pty_resize", {{"id", 1}, {"cols", 0}, {"rows", 0}}), "! no such terminal");
  EXPECT_NE(table.call("pty_shells", json::object()).find(R"({"shells":[)"), std::string::npos);
}

TEST(TerminalTable, OtherPanelsHoldNoSessionsAndRefuseTheShellList) {
  Table table("https://app.orlim.example/app/remote-sensing?standalone=1&sv=1.0.1.52");
  EXPECT_EQ(table.call("pty_spawn", json::object()),
            "! state not managed for field `state` on command `pty_spawn`. You must call `.manage()` before using "
            "this command");
  EXPECT_EQ(table.call("pty_shells", json::object()), "! terminal commands are only available in the Terminal app");
}

}  // namespace
}  // namespace orlim
