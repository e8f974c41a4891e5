#include "terminal/pty_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/process.hpp"
#include "terminal/terminal_test_fixture.hpp"

namespace orlim {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::EventLog;
using testing::make_file;
using testing::make_folder;
using testing::make_link;
using testing::ScratchDir;

bool zombie_or_alive(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

class PtySessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script_ = make_file(dir_, "fake-shell", testing::fake_shell_script(), 0755);
    home_ = make_folder(dir_, "home");
    env_ = TerminalEnv{.shell = make_link(dir_, "bash", script_), .home = home_, .login_shell = make_link(dir_, "zsh", script_)};
  }
  void TearDown() override {
    for (uint32_t id = 1; id <= state_.next_id; ++id) (void)pty_kill(state_, id);
  }

  Result<nlohmann::json> spawn(const PtySpawnArgs& args) { return pty_spawn(state_, args, env_, log_.emitter()); }
  // Spawns a shell that runs `script` in place of the fake's report.
  uint32_t spawn_script(const std::string& name, const std::string& script) {
    const std::string shell = make_file(dir_, name, "#!/bin/sh\n" + script + "\n", 0755);
    auto made = spawn({.shell = shell});
    EXPECT_TRUE(made.ok()) << made.error();
    return made.ok() ? made->at("id").get<uint32_t>() : 0;
  }
  pid_t pid_of(uint32_t id) {
    std::lock_guard lock(state_.mu);
    return state_.sessions.at(id).child.pid();
  }

  ScratchDir dir_;
  std::string script_, home_;
  TerminalEnv env_;
  // A short write wait keeps the full-terminal case quick; the rest as shipped.
  TerminalState state_{PtyLimits{.write_wait = milliseconds(300)}};
  EventLog log_;
};

TEST_F(PtySessionTest, SpawnChoosesShellSizeFolderAndEnvironment) {
  const std::string fish = make_link(dir_, "fish", script_);
  const std::string sh = make_link(dir_, "sh", script_);
  const std::string rbash = make_link(dir_, "rbash", script_);
  const std::string work = make_folder(dir_, "work");
  const std::string work_link = make_link(dir_, "work-link", work);
  const std::string a_file = make_file(dir_, "a-file", "");
  struct Row {
    const char* name;
    PtySpawnArgs args;
    std::optional<std::string> shell_env;  // SHELL; the login shell stays the fake zsh
    std::string shell;                     // answered and started
    std::string report;                    // what the shell printed
  };
  const auto report = [&](const std::string& args, const std::string& size, const std::string& pwd,
                          const std::string& shell_var) {
    return "args:" + args + "\r\nsize:" + size + "\r\npwd:" + pwd +
           "\r\nterm:xterm-256color truecolor OrlimTerminal\r\nshell:" + shell_var + "\r\n";
  };
  const std::string bash = *env_.shell;
  const std::string zsh = *env_.login_shell;
  const Row rows[] = {
      {"no arguments", {}, bash, bash, report("-l", "30 100", home_, bash)},
      {"5x1 raised to the minimum", {.cols = 5, .rows = 1}, bash, bash, report("-l", "2 10", home_, bash)},
      {"0 columns and 300", {.shell = sh, .cols = 300, .rows = 0}, bash, sh, report("", "2 300", home_, bash)},
      {"empty shell as if absent", {.shell = ""}, bash, bash, report("-l", "30 100", home_, bash)},
      {"sh gets no -l", {.shell = sh}, bash, sh, report("", "30 100", home_, bash)},
      {"fish gets -l", {.shell = fish}, bash, fish, report("-l", "30 100", home_, bash)},
      {"rbash gets -l (a suffix test)", {.shell = rbash}, bash, rbash, report("-l", "30 100", home_, bash)},
      {"cwd a folder", {.shell = sh, .cwd = work}, bash, sh, report("", "30 100", work, bash)},
      {"cwd a link to a folder", {.shell = sh, .cwd = work_link}, bash, sh, report("", "30 100", work, bash)},
      {"cwd a file gives HOME", {.shell = sh, .cwd = a_file}, bash, sh, report("", "30 100", home_, bash)},
      {"cwd missing gives HOME", {.shell = sh, .cwd = dir_.path() + "/absent"}, bash, sh,
       report("", "30 100", home_, bash)},
      {"cwd empty gives HOME", {.shell = sh, .cwd = ""}, bash, sh, report("", "30 100", home_, bash)},
      {"cwd holding NUL gives HOME", {.shell = sh, .cwd = work + std::string("\0/x", 3)}, bash, sh,
       report("", "30 100", home_, bash)},
      {"SHELL unset: the login shell, also as SHELL", {}, std::nullopt, zsh, report("-l", "30 100", home_, zsh)},
      {"SHELL not UTF-8: the login shell", {}, std::string("/bin/\xFF"), zsh,
       report("-l", "30 100", home_, "/bin/\xEF\xBF\xBD")},
  };
  // TERM and friends replace what the shell itself was started with.
  ::setenv("TERM", "dumb", 1);
  ::setenv("COLORTERM", "no", 1);
  for (const auto& row : rows) {
    env_.shell = row.shell_env;
    auto made = spawn(row.args);
    ASSERT_TRUE(made.ok()) << row.name << ": " << made.error();
    const uint32_t id = made->at("id").get<uint32_t>();
    EXPECT_EQ(*made, (nlohmann::json{{"id", id}, {"shell", row.shell}})) << row.name;
    ASSERT_TRUE(log_.wait_exit(id)) << row.name;
    EXPECT_EQ(log_.output(id), row.report) << row.name;
    EXPECT_TRUE(pty_kill(state_, id).ok());
  }
}

TEST_F(PtySessionTest, ShellChoiceWithoutAnyConfiguredShell) {
  EXPECT_EQ(pty_shell_path(std::nullopt, TerminalEnv{}), "/bin/bash");
  EXPECT_EQ(pty_shell_path(std::string(), TerminalEnv{.shell = ""}), "/bin/bash");
  EXPECT_EQ(pty_shell_path(std::nullopt, TerminalEnv{.login_shell = "/bin/zsh"}), "/bin/zsh");
  for (const char* shell : {"/bin/bash", "/usr/bin/zsh", "/usr/bin/fish", "/usr/bin/rbash", "bash"}) {
    EXPECT_TRUE(pty_wants_login_flag(shell)) << shell;
  }
  for (const char* shell : {"/bin/sh", "/bin/dash", "/bin/bash5", "/bin/fish/"}) {
    EXPECT_FALSE(pty_wants_login_flag(shell)) << shell;
  }
}

TEST_F(PtySessionTest, StartErrorsStoreNothingAndTakeNoId) {
  struct Row {
    const char* name;
    PtySpawnArgs args;
    std::string error;
  };
  const Row rows[] = {
      {"missing shell", {.shell = dir_.path() + "/no-such-shell"}, "No such file or directory (os error 2)"},
      {"shell holding NUL", {.shell = script_ + std::string("\0-x", 3)}, "program argument holds a NUL character"},
  };
  for (const auto& row : rows) {
    auto made = spawn(row.args);
    ASSERT_FALSE(made.ok()) << row.name;
    EXPECT_EQ(made.error(), row.error) << row.name;
  }
  EXPECT_EQ(state_.next_id, 0u);
  EXPECT_TRUE(state_.sessions.empty());
  auto first = spawn({});
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->at("id"), 1);
}

TEST_F(PtySessionTest, IdsCountUpAndWrapOnlyAtTheEnd) {
  auto first = spawn({});
  auto second = spawn({});
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->at("id"), 1);
  EXPECT_EQ(second->at("id"), 2);

  state_.next_id = 4294967295u;
  auto wrapped = spawn({});
  ASSERT_TRUE(wrapped.ok()) << wrapped.error();
  EXPECT_EQ(wrapped->at("id"), 0);
  (void)pty_kill(state_, 0);
}

TEST_F(PtySessionTest, WriteIsEchoedAndResizeIsSeen) {
  const uint32_t id = spawn_script("reader-shell", "while read -r line; do echo \"got:$line\"; stty size; done");
  ASSERT_TRUE(pty_write(state_, id, "").ok()) << "an empty write does nothing";
  auto written = pty_write(state_, id, "hello\n");
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(*written, nullptr);
  ASSERT_TRUE(log_.wait_output(id, "got:hello\r\n30 100\r\n")) << log_.output(id);
  EXPECT_NE(log_.output(id).find("hello\r\n"), std::string::npos) << "the terminal echoes the input";

  auto resized = pty_resize(state_, id, 0, 0);
  ASSERT_TRUE(resized.ok()) << resized.error();
  EXPECT_EQ(*resized, nullptr);
  ASSERT_TRUE(pty_write(state_, id, "again\n").ok());
  ASSERT_TRUE(log_.wait_output(id, "got:again\r\n2 10\r\n")) << log_.output(id);
  ASSERT_TRUE(pty_resize(state_, id, 300, 50).ok());
  ASSERT_TRUE(pty_write(state_, id, "big\n").ok());
  ASSERT_TRUE(log_.wait_output(id, "got:big\r\n50 300\r\n")) << log_.output(id);
}

TEST_F(PtySessionTest, UnknownIdsAndKillingTwice) {
  EXPECT_EQ(pty_write(state_, 9, "x").error(), "no such terminal");
  EXPECT_EQ(pty_resize(state_, 9, 80, 24).error(), "no such terminal");
  auto unknown_kill = pty_kill(state_, 9);
  ASSERT_TRUE(unknown_kill.ok());
  EXPECT_EQ(*unknown_kill, nullptr);

  const uint32_t id = spawn_script("waiting-shell", "echo up; exec sleep 30");
  ASSERT_TRUE(log_.wait_output(id, "up"));
  const pid_t pid = pid_of(id);
  for (int i = 0; i < 2; ++i) {
    auto killed = pty_kill(state_, id);
    ASSERT_TRUE(killed.ok());
    EXPECT_EQ(*killed, nullptr);
  }
  EXPECT_EQ(pty_write(state_, id, "x").error(), "no such terminal");
  EXPECT_EQ(pty_resize(state_, id, 80, 24).error(), "no such terminal");
  ASSERT_TRUE(log_.wait_exit(id)) << "pty-exit follows the kill";
  EXPECT_FALSE(zombie_or_alive(pid));
}

TEST_F(PtySessionTest, ShellThatExitsKeepsItsId) {
  const uint32_t id = spawn_script("quick-shell", "echo bye");
  ASSERT_TRUE(log_.wait_exit(id));
  const pid_t pid = pid_of(id);
  // Whatever the system says about a closed terminal, the id is still known.
  auto written = pty_write(state_, id, "x\n");
  if (!written.ok()) {
    EXPECT_NE(written.error(), "no such terminal");
  }
  auto resized = pty_resize(state_, id, 80, 24);
  if (!resized.ok()) {
    EXPECT_NE(resized.error(), "no such terminal");
  }
  EXPECT_EQ(state_.sessions.count(id), 1u);
  EXPECT_TRUE(pty_kill(state_, id).ok());
  EXPECT_FALSE(zombie_or_alive(pid)) << "reaped by the kill";
  EXPECT_EQ(EventLog::count(log_.events(), "pty-exit", id), 1u);
}

TEST_F(PtySessionTest, ShellIgnoringHangUpIsKilled) {
  const uint32_t id = spawn_script("stubborn-shell", "trap '' HUP; echo ready; while :; do sleep 1; done");
  ASSERT_TRUE(log_.wait_output(id, "ready"));
  const pid_t pid = pid_of(id);
  const auto start = steady_clock::now();
  ASSERT_TRUE(pty_kill(state_, id).ok());
  const auto took = steady_clock::now() - start;
  EXPECT_GE(took, milliseconds(190));
  EXPECT_LT(took, milliseconds(1500));
  EXPECT_FALSE(zombie_or_alive(pid));
  // The loop's sleep still holds the terminal until it notices its hang-up.
  ASSERT_TRUE(log_.wait_exit(id));
}

TEST_F(PtySessionTest, SilentShellStaysOpen) {
  // The reader's clone shares the master's non-blocking flag: an EAGAIN must not end it.
  // It stays after its output, so no exit can race the check.
  const uint32_t id = spawn_script("silent-shell", "sleep 5; echo late; read line");
  ASSERT_TRUE(log_.wait_output(id, "late", std::chrono::seconds(15)));
  EXPECT_EQ(log_.events().front().first, "pty-data");
  EXPECT_EQ(EventLog::count(log_.events(), "pty-exit", id), 0u) << "nothing ended before the output";
}

TEST_F(PtySessionTest, WriteToAShellThatDoesNotReadIsBounded) {
  // Raw mode: a canonical terminal drops what does not fit instead of making writers wait.
  const uint32_t id = spawn_script("sleeping-shell", "stty raw -echo; echo up; exec sleep 30");
  ASSERT_TRUE(log_.wait_output(id, "up"));
  const auto start = steady_clock::now();
  auto first = pty_write(state_, id, std::string(64 * 1024, 'x'));
  const auto took = steady_clock::now() - start;
  EXPECT_TRUE(first.ok()) << "a part went in: " << first.error();
  EXPECT_LT(took, milliseconds(1500));
  // The terminal is full now: nothing more goes in.
  auto second = pty_write(state_, id, std::string(64 * 1024, 'y'));
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Resource temporarily unavailable (os error 11)");
  // The kill is not held up by the full terminal.
  const auto kill_start = steady_clock::now();
  EXPECT_TRUE(pty_kill(state_, id).ok());
  EXPECT_LT(steady_clock::now() - kill_start, milliseconds(1000));
}

TEST_F(PtySessionTest, ReaderThatCannotStartEndsTheSession) {
  auto made = pty_spawn(state_, {}, env_, log_.emitter(), [](std::function<void()>) { return false; });
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), "Resource temporarily unavailable (os error 11)");
  EXPECT_TRUE(state_.sessions.empty());
  EXPECT_EQ(state_.next_id, 0u) << "no id taken";
  EXPECT_EQ(pty_write(state_, 1, "x").error(), "no such terminal");
  // The shell it had started is gone and reaped: this process has no child left.
  int status = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(PtyWriter, ReleaseEndsTheInputOfAReadingProgram) {
  auto pty = open_pty(24, 80);
  ASSERT_TRUE(pty.ok()) << pty.error();
  auto pid = spawn_in_pty(Command{.argv = {"sh", "-c", "while read -r line; do echo \"[$line]\"; done; echo eof"}},
                          *pty);
  ASSERT_TRUE(pid.ok()) << pid.error();
  {
    auto clone = clone_pty(pty->master.get());
    ASSERT_TRUE(clone.ok());
    PtyWriter writer(std::move(*clone));
    ASSERT_TRUE(writer.write_all("unfinished", milliseconds(500)).ok());
  }  // released here
  std::string out;
  char buf[256];
  while (out.find("eof\r\n") == std::string::npos) {
    struct pollfd p {pty->master.get(), POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 10000), 0) << out;
    const ssize_t n = ::read(pty->master.get(), buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  EXPECT_NE(out.find("[unfinished]\r\neof\r\n"), std::string::npos) << out;
  int status = 0;
  ::waitpid(*pid, &status, 0);
}

}  // namespace
}  // namespace orlim
