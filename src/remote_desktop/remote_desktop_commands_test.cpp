#include "remote_desktop/remote_desktop_commands.hpp"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "commands/frame.hpp"
#include "testing/fakes.hpp"
#include "remote_desktop/rd_test_fixture.hpp"

namespace orlim {
namespace {

namespace fs = std::filesystem;
using commands::json;

constexpr const char* kShipped = "https://app.orlim.example/app/remote-sensing?standalone=1&sv=1.0.1.52";
constexpr const char* kRemotePanel = "https://app.orlim.example/app/remote-desktop?standalone=1";

// One family per panel, its engine and programs in a scratch folder.
class RemoteDesktopFamily : public ::testing::Test {
 protected:
  void SetUp() override {
    s.write("bin/systemctl", "#!/bin/sh\nprintf '%s\\0' \"$@\" > " + s.path("systemctl-args") + "\n", 0755);
    s.write("bin/pkexec", "#!/bin/sh\nprintf '%s\\0' \"$@\" > " + s.path("pkexec-args") + "\n", 0755);
    engine = s.write("app/engine/orlimremotedesktop",
                     "#!/bin/sh\n[ \"$1\" = --orlim-info ] && echo '{\"service\":true,\"id\":\"42\"}'\nexit 0\n", 0755);
  }
  rd::RdEnv env() const { return rd::RdEnv{{engine}, s.path("bin") + ":/usr/bin:/bin", ::geteuid()}; }

  std::string call(const char* panel, const char* command, const char* payload) {
    commands::ShellContext shell(panel);
    auto family = remote_desktop_family(shell, [this] { return env(); });
    const commands::Command* cmd = commands::find_command(family, command);
    EXPECT_NE(cmd, nullptr) << command;
    if (cmd == nullptr) return "";
    EXPECT_EQ(cmd->runs, commands::Runs::Task) << command;
    std::string answer = "(none)";
    fw::Invocation inv;
    inv.command = command;
    inv.payload.value = json::parse(payload);
    inv.app = std::make_shared<fw::testing::FakeApp>();
    inv.responder = fw::Responder([&answer](Result<json> r) { answer = r ? r->dump() : "! " + r.error(); });
    cmd->run(std::move(inv));
    return answer;
  }

  rd::testing::Scratch s;
  std::string engine;
};

TEST_F(RemoteDesktopFamily, ArgumentThenGateThenBody) {
  if (!s.parents_trusted()) GTEST_SKIP() << "the scratch folder's parents are open to others";
  struct Row {
    const char* name;
    const char* panel;
    const char* command;
    const char* payload;
    std::string answer;
  };
  const std::string gate = "! not the remote-desktop app";
  const Row rows[] = {
      {"info refused elsewhere", kShipped, "orlim_rd_info", "{}", gate},
      {"start refused elsewhere", kShipped, "orlim_rd_start", "{}", gate},
      {"new password refused elsewhere", kShipped, "orlim_rd_new_password", "{}", gate},
      {"password missing is reported before the gate", kShipped, "orlim_rd_set_password", "{}",
       "! invalid args `password` for command `orlim_rd_set_password`: command orlim_rd_set_password missing "
       "required key password"},
      {"password not text is reported before the gate", kShipped, "orlim_rd_set_password", R"({"password":12345678})",
       "! invalid args `password` for command `orlim_rd_set_password`: invalid type: integer `12345678`, expected a "
       "string"},
      {"the gate comes before the password rules", kShipped, "orlim_rd_set_password", R"({"password":"x"})", gate},
      {"info from the engine", kRemotePanel, "orlim_rd_info", "{}", R"({"id":"42","installed":true,"service":true})"},
      {"start", kRemotePanel, "orlim_rd_start", "{}", "null"},
      {"bad password", kRemotePanel, "orlim_rd_set_password", R"({"password":"x"})", "! bad password"},
      {"set password", kRemotePanel, "orlim_rd_set_password", R"({"password":"long enough"})", "null"},
      {"new password", kRemotePanel, "orlim_rd_new_password", "{}", "null"},
  };
  for (const auto& row : rows) {
    fs::remove(s.path("systemctl-args"));
    fs::remove(s.path("pkexec-args"));
    EXPECT_EQ(call(row.panel, row.command, row.payload), row.answer) << row.name;
    if (std::string(row.panel) == kShipped) {
      EXPECT_FALSE(fs::exists(s.path("systemctl-args")) || fs::exists(s.path("pkexec-args"))) << row.name;
    }
    if (row.answer == "null" && std::string(row.command) == "orlim_rd_start") {
      EXPECT_EQ(rd::testing::split_nul(s.read("systemctl-args")),
                (std::vector<std::string>{"--user", "start", "orlim-remote-desktop.service"}))
          << row.name;
    }
  }
}

TEST_F(RemoteDesktopFamily, EngineLookedUpAtEveryCall) {
  EXPECT_EQ(call(kRemotePanel, "orlim_rd_info", "{}"), R"({"id":"42","installed":true,"service":true})");
  fs::remove(engine);
  EXPECT_EQ(call(kRemotePanel, "orlim_rd_info", "{}"), R"({"installed":false})");
  EXPECT_EQ(call(kRemotePanel, "orlim_rd_new_password", "{}"), "! engine not installed");
}

}  // namespace
}  // namespace orlim
