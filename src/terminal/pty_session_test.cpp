/*
 * These tests run the session commands against real processes in real pseudo-terminals and judge
 * them by the events, /proc and files the shells write. A fixture holds the state, a scratch
 * folder of small shell scripts and an event log; a test starts a script, waits for a word that
 * shows it is ready, acts on it, then checks what came out. That wait matters, since a signal or
 * write sent earlier could meet a shell that has not yet set its traps or terminal modes.
 * Background jobs survive their sessions by design, so their pids are recorded and killed at the
 * end.
 */
#include "terminal/pty_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "base/process.hpp"
#include "terminal/pty_output.hpp"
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

// A process that has ended but was not waited for keeps its /proc entry, so false means both ended
// and reaped.
bool zombie_or_alive(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

// Polls `pred` until it holds; false after a generous limit (a hang, not a speed check).
bool eventually(const std::function<bool()>& pred, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = steady_clock::now() + limit;
  while (!pred()) {
    // The time is looked at only after a failed check, so the condition is tried at least once.
    if (steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

size_t entries(const std::string& dir) {
  size_t n = 0;
  for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it) ++n;
  return n;
}
// Linux lists one entry per thread here, which also covers detached threads that cannot be joined.
size_t threads_now() { return entries("/proc/self/task"); }
// The descriptor that reads the folder is in the count itself. It is there in both the earlier and
// the later count, so comparing the two still works.
size_t descriptors_now() { return entries("/proc/self/fd"); }

using Events = std::vector<std::pair<std::string, nlohmann::json>>;

// Events of session `id` after the first `from` of the log.
size_t events_of_after(const Events& events, uint32_t id, size_t from) {
  size_t n = 0;
  for (size_t i = from; i < events.size(); ++i) n += events[i].second.at("id") == id;
  return n;
}

// What session `id` sent after the first `from` events: its data, then one "pty-exit" as
// its very last event; empty when the events are not of that shape.
std::optional<std::string> last_words_after(const Events& events, uint32_t id, size_t from) {
  std::string data;
  size_t exits = 0;
  bool exit_last = false;
  // Starts at the beginning of the log and not at `from`, so that exits sent too early are seen as
  // well; only the data is limited to the later part.
  for (size_t i = 0; i < events.size(); ++i) {
    const auto& [name, payload] = events[i];
    if (payload.at("id") != id) continue;
    // Overwritten by each event of the session, so data that follows an exit turns it back to
    // false.
    exit_last = name == "pty-exit";
    if (exit_last) ++exits;
    if (i >= from && name == "pty-data") data += payload.at("data").get<std::string>();
  }
  // With `from` at 5 and the only exit at index 2, the count of exits is right but the exit came
  // too early, and the answer is nullopt. A session that sent nothing more than its exit gives an
  // empty string instead, which callers can tell apart.
  if (exits != 1 || !exit_last || EventLog::count(Events(events.begin(), events.begin() + from), "pty-exit", id) != 0) {
    return std::nullopt;
  }
  return data;
}

// Each test gets its own folder, state and log, so ids start from 1 again.
class PtySessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script_ = make_file(dir_, "fake-shell", testing::fake_shell_script(), 0755);
    home_ = make_folder(dir_, "home");
    // The same script under several link names: the choice of the login flag looks only at the
    // path, so the names "bash" and "zsh" are enough to test it without those shells.
    env_ = TerminalEnv{.shell = make_link(dir_, "bash", script_), .home = home_, .login_shell = make_link(dir_, "zsh", script_)};
  }
  void TearDown() override {
    // Killing an id that is gone already does nothing, so no record is needed of which sessions a
    // test has ended.
    for (uint32_t id = 1; id <= state_.next_id; ++id) (void)pty_kill(state_, id);
    // These jobs ignore the hang-up and outlive their session; SIGKILL cannot be ignored.
    for (pid_t job : jobs_) ::kill(job, SIGKILL);
  }

  Result<nlohmann::json> spawn(const PtySpawnArgs& args) { return pty_spawn(state_, args, env_, log_.emitter()); }
  // Spawns a shell that runs `script` in place of the fake's report.
  uint32_t spawn_script(const std::string& name, const std::string& script) {
    const std::string shell = make_file(dir_, name, "#!/bin/sh\n" + script + "\n", 0755);
    auto made = spawn({.shell = shell});
    EXPECT_TRUE(made.ok()) << made.error();
    // A failed start gives 0, which is not an id these tests get before the count wraps. The
    // helper returns a value, so it cannot use ASSERT to stop the test.
    return made.ok() ? made->at("id").get<uint32_t>() : 0;
  }
  // Must be asked before the kill: afterwards the session is no longer in the map and at() throws.
  pid_t pid_of(uint32_t id) {
    std::lock_guard lock(state_.mu);
    return state_.sessions.at(id).child.pid();
  }
  bool known(uint32_t id) {
    std::lock_guard lock(state_.mu);
    return state_.sessions.count(id) == 1;
  }
  // A line for a session's shell: starts a job in the background that ignores the hang-up,
  // keeps the terminal open and says "tick" to it (and to a file) until the test ends it.
  std::string stubborn_job(const std::string& name) {
    const std::string pid_file = dir_.sub(name + ".pid");
    job_files_.push_back(pid_file);
    // The pid goes to a temporary name and is then renamed, so whoever sees the file finds the
    // whole number in it. The tick file grows by one newline per round, which makes its size the
    // number of ticks.
    return "sh -c 'trap \"\" HUP; echo $$ > " + pid_file + ".new; mv " + pid_file + ".new " + pid_file +
           "; while :; do echo tick; echo >> " + dir_.sub(name + ".ticks") + "; sleep 0.1; done' & " +
           // The trap is set once the pid is written; a shell that leaves before would hang it up.
           "while [ ! -e " + pid_file + " ]; do sleep 0.02; done";
  }
  // The job's pid once it has written it; remembered so that TearDown ends it.
  pid_t job_pid(const std::string& name) {
    const std::string pid_file = dir_.sub(name + ".pid");
    EXPECT_TRUE(eventually([&] { return fs::exists(pid_file); })) << name;
    const pid_t pid = static_cast<pid_t>(std::atoi(testing::slurp(pid_file).c_str()));
    // Unreadable text gives 0, and kill with pid 0 would signal the test's own process group, so
    // only positive pids are remembered.
    if (pid > 0) jobs_.push_back(pid);
    return pid;
  }
  size_t ticks(const std::string& name) {
    std::error_code ec;
    const auto size = fs::file_size(dir_.sub(name + ".ticks"), ec);
    // One byte per tick, so the size is the count; a job that has not ticked yet has no file and
    // counts as 0.
    return ec ? 0 : static_cast<size_t>(size);
  }
  // Lets a busy shell go on: it polls for this file.
  std::string go_file() const { return dir_.sub("go"); }
  // The shell looks for a file and does not read its terminal, so input sent meanwhile piles up
  // first in the terminal and then in the session's queue.
  std::string wait_for_go() const { return "while [ ! -e " + go_file() + " ]; do sleep 0.05; done"; }
  void go() { testing::write_file(go_file(), "", 0644); }

  ScratchDir dir_;
  std::string script_, home_;
  TerminalEnv env_;
  // Small input bounds keep the full-queue cases quick; the rest as shipped.
  TerminalState state_{PtyLimits{.input_max = 64 * 1024, .input_total_max = 80 * 1024}};
  EventLog log_;
  std::vector<std::string> job_files_;
  std::vector<pid_t> jobs_;
};

// Starts the fake shell once per row and compares its full report, so a change in any argument,
// size, folder or variable shows.
TEST_F(PtySessionTest, SpawnChoosesShellSizeFolderAndEnvironment) {
  const std::string fish = make_link(dir_, "fish", script_);
  const std::string sh = make_link(dir_, "sh", script_);
  const std::string rbash = make_link(dir_, "rbash", script_);
  const std::string work = make_folder(dir_, "work");
  const std::string work_link = make_link(dir_, "work-link", work);
  const std::string a_file = make_file(dir_, "a-file", "");
  // The fake shell prints its arguments, size, folder and environment and then leaves, so each row
  // needs no input.
  struct Row {
    const char* name;
    PtySpawnArgs args;
    std::optional<std::string> shell_env;  // SHELL
    std::string shell;                     // answered and started
    std::string report;                    // what the shell printed
  };
  const auto report = [&](const std::string& args, const std::string& size, const std::string& pwd,
                          const std::string& shell_var) {
    // The script prints plain newlines; the terminal turns them into \r\n on the way out. The size
    // is rows first, so the default of 100 columns by 30 rows reads "30 100".
    return "args:" + args + "\r\nsize:" + size + "\r\npwd:" + pwd +
           "\r\nterm:xterm-256color truecolor OrlimTerminal\r\nshell:" + shell_var + "\r\n";
  };
  const std::string bash = *env_.shell;
  // Rows to note: 5 columns by 1 row is raised to "2 10", and 300 columns by 0 rows gives "2 300"
  // because a large width is left alone. The NUL row starts with the path of a real folder, so a
  // check that stopped at the NUL would start there and not in HOME. Its literal needs the
  // explicit length 3, or the text would end at the NUL.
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
    // The report is complete only once the exit has come; comparing earlier could meet half of it.
    ASSERT_TRUE(log_.wait_exit(id)) << row.name;
    EXPECT_EQ(log_.output(id), row.report) << row.name;
    pty_kill(state_, id);
  }
}

// Starts the real /bin/bash, since the fixture's links cannot stand at that path.
TEST_F(PtySessionTest, WithoutAUsableShellVariableBashStarts) {
  // The password database names another shell; it only becomes the started shell's SHELL
  // when the shell program itself has none.
  struct Row {
    const char* name;
    std::optional<std::string> shell_env;
    std::string shell_var;  // the started shell's SHELL, as the terminal shows it
  };
  // In the second row the byte FF reaches the shell unchanged. It turns into U+FFFD only when the
  // shell's output is made into event text.
  const Row rows[] = {
      {"SHELL unset", std::nullopt, *env_.login_shell},
      {"SHELL not UTF-8", std::string("/bin/\xFF"), "/bin/\xEF\xBF\xBD"},
  };
  for (const auto& row : rows) {
    env_.shell = row.shell_env;
    auto made = spawn({});
    ASSERT_TRUE(made.ok()) << row.name << ": " << made.error();
    const uint32_t id = made->at("id").get<uint32_t>();
    EXPECT_EQ(made->at("shell"), "/bin/bash") << row.name;
    // The terminal also echoes the typed command, but with $BASH and $SHELL still unexpanded, so
    // the expected text can come only from the command having run.
    ASSERT_TRUE(pty_write(state_, id, "echo \"ran:$BASH:$(shopt -q login_shell && echo login):$SHELL:\"\n").ok());
    const std::string expected = "ran:/bin/bash:login:" + row.shell_var + ":";
    EXPECT_TRUE(log_.wait_output(id, expected)) << row.name << ": " << log_.output(id);
    pty_kill(state_, id);
  }
}

// Empty is treated differently in the two places: an empty argument falls through to SHELL, while
// an empty SHELL is taken as it is and fails to start.
TEST_F(PtySessionTest, AShellVariableSetButEmptyIsTheShellToStart) {
  env_.shell = "";
  auto made = spawn({});
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(state_.next_id, 0u);
  auto given = spawn({.shell = script_});
  ASSERT_TRUE(given.ok()) << given.error();
  // The failed start took no number, so the first session that works gets 1.
  EXPECT_EQ(given->at("id"), 1);
}

// Checks the two choosing functions directly; no process is started, so the paths need not exist.
TEST_F(PtySessionTest, TheShellToStartAndItsLoginFlag) {
  struct Row {
    std::optional<std::string> shell;
    TerminalEnv env;
    std::string path;
  };
  // The second row shows that the login shell is not a fallback: with SHELL unset the answer stays
  // /bin/bash although the database names /bin/zsh.
  const Row rows[] = {
      {std::nullopt, TerminalEnv{}, "/bin/bash"},
      {std::nullopt, TerminalEnv{.login_shell = "/bin/zsh"}, "/bin/bash"},
      {std::string(), TerminalEnv{.shell = "/bin/zsh", .login_shell = "/bin/sh"}, "/bin/zsh"},
      {std::string(), TerminalEnv{.shell = "", .login_shell = "/bin/zsh"}, ""},
      {std::string("/bin/sh"), TerminalEnv{.shell = "/bin/zsh"}, "/bin/sh"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(pty_shell_path(row.shell, row.env), row.path) << row.shell.value_or("(none)") << " "
                                                            << row.env.shell.value_or("(unset)");
  }
  for (const char* shell : {"/bin/bash", "/usr/bin/zsh", "/usr/bin/fish", "/usr/bin/rbash", "bash"}) {
    EXPECT_TRUE(pty_wants_login_flag(shell)) << shell;
  }
  // "/bin/bash5" and "/bin/fish/" contain a known name but do not end in it.
  for (const char* shell : {"/bin/sh", "/bin/dash", "/bin/bash5", "/bin/fish/"}) {
    EXPECT_FALSE(pty_wants_login_flag(shell)) << shell;
  }
}

// Both rows fail while the shell is being started, before an id is worked out or a session stored.
TEST_F(PtySessionTest, StartErrorsStoreNothingAndTakeNoId) {
  struct Row {
    const char* name;
    PtySpawnArgs args;
    std::string error;
  };
  // The string is built with an explicit length so that the NUL and the text after it are really
  // part of the path. It has to be refused, because a C string would end at the NUL and name the
  // existing script.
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

// Reaches the wrap by setting the counter and not by starting billions of sessions.
TEST_F(PtySessionTest, IdsCountUpAndWrapOnlyAtTheEnd) {
  auto first = spawn({});
  auto second = spawn({});
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->at("id"), 1);
  EXPECT_EQ(second->at("id"), 2);

  // The next id is this plus one in 32 bits, which is 0. TearDown counts from 1, so the test has
  // to end session 0 itself.
  state_.next_id = 4294967295u;
  auto wrapped = spawn({});
  ASSERT_TRUE(wrapped.ok()) << wrapped.error();
  EXPECT_EQ(wrapped->at("id"), 0);
  (void)pty_kill(state_, 0);
}

TEST_F(PtySessionTest, WriteIsEchoedAndResizeIsSeen) {
  // Answers each line with the text it got and the present size, so one round trip shows both the
  // input and the last resize.
  const uint32_t id = spawn_script("reader-shell", "while read -r line; do echo \"got:$line\"; stty size; done");
  ASSERT_TRUE(pty_write(state_, id, "").ok()) << "an empty write does nothing";
  auto written = pty_write(state_, id, "hello\n");
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(*written, nullptr);
  ASSERT_TRUE(log_.wait_output(id, "got:hello\r\n30 100\r\n")) << log_.output(id);
  EXPECT_NE(log_.output(id).find("hello\r\n"), std::string::npos) << "the terminal echoes the input";

  // Zero is raised as at the start, to 10 columns and 2 rows, which stty prints as "2 10".
  auto resized = pty_resize(state_, id, 0, 0);
  ASSERT_TRUE(resized.ok()) << resized.error();
  EXPECT_EQ(*resized, nullptr);
  ASSERT_TRUE(pty_write(state_, id, "again\n").ok());
  ASSERT_TRUE(log_.wait_output(id, "got:again\r\n2 10\r\n")) << log_.output(id);
  // Columns come first in the call and rows first in the output: 300 and 50 are printed as "50
  // 300".
  ASSERT_TRUE(pty_resize(state_, id, 300, 50).ok());
  ASSERT_TRUE(pty_write(state_, id, "big\n").ok());
  ASSERT_TRUE(log_.wait_output(id, "got:big\r\n50 300\r\n")) << log_.output(id);
}

// Killing an unknown id is quiet while writing and resizing report it, and a killed id behaves
// just like one that never existed.
TEST_F(PtySessionTest, UnknownIdsAndKillingTwice) {
  EXPECT_EQ(pty_write(state_, 9, "x").error(), "no such terminal");
  EXPECT_EQ(pty_resize(state_, 9, 80, 24).error(), "no such terminal");
  pty_kill(state_, 9);

  // With exec the sleep replaces the shell and keeps its pid, so the pid asked for below is that
  // of the one process in the session.
  const uint32_t id = spawn_script("waiting-shell", "echo up; exec sleep 30");
  ASSERT_TRUE(log_.wait_output(id, "up"));
  const pid_t pid = pid_of(id);
  pty_kill(state_, id);
  pty_kill(state_, id);
  EXPECT_EQ(pty_write(state_, id, "x").error(), "no such terminal");
  EXPECT_EQ(pty_resize(state_, id, 80, 24).error(), "no such terminal");
  ASSERT_TRUE(log_.wait_exit(id)) << "pty-exit follows the kill";
  EXPECT_FALSE(zombie_or_alive(pid));
}

// A shell leaving by itself does not end the session: it is reaped, its id stays valid, and the
// exit event waits for the terminal to be let go by everyone.
TEST_F(PtySessionTest, ShellThatExitsIsReapedAndKeepsItsId) {
  struct Row {
    const char* name;
    bool leaves_job;  // a job that ignores the hang-up holds the terminal on
  };
  const Row rows[] = {{"exits alone", false}, {"exits leaving a job", true}};
  for (const auto& row : rows) {
    // The name differs per row so that the rows do not share scripts or pid files in the one
    // scratch folder.
    const std::string job = std::string("left-") + (row.leaves_job ? "job" : "none");
    const uint32_t id = spawn_script("quick-shell-" + job, (row.leaves_job ? stubborn_job(job) : "") + "\necho bye");
    ASSERT_TRUE(log_.wait_output(id, "bye")) << row.name;
    const pid_t pid = pid_of(id);
    // Reaped when it ends, while the page has not ended the session.
    EXPECT_TRUE(eventually([&] { return !zombie_or_alive(pid); })) << row.name << ": a zombie waits";
    EXPECT_TRUE(known(id)) << row.name;
    // The job keeps the terminal open, so the loop gets no end of output and goes on sending ticks
    // although the shell has been reaped.
    if (row.leaves_job) {
      job_pid(job);
      ASSERT_TRUE(log_.wait_output(id, "tick")) << row.name << ": the job's output still comes";
      EXPECT_EQ(EventLog::count(log_.events(), "pty-exit", id), 0u) << row.name << ": the terminal is still held";
    } else {
      // The exit marks the end of the output, after which the queue takes no more bytes. An empty
      // write still succeeds, since it has nothing to deliver.
      ASSERT_TRUE(log_.wait_exit(id)) << row.name;
      auto empty = pty_write(state_, id, "");
      ASSERT_TRUE(empty.ok()) << row.name << ": " << empty.error();
      EXPECT_EQ(*empty, nullptr) << row.name;
      auto late = pty_write(state_, id, "x\n");
      ASSERT_FALSE(late.ok()) << row.name;
      EXPECT_EQ(late.error(), "Input/output error (os error 5)") << row.name;
    }
    // Whatever the system says about a closed terminal, the id is still known.
    auto written = pty_write(state_, id, "x\n");
    if (!written.ok()) {
      EXPECT_NE(written.error(), "no such terminal") << row.name;
    }
    auto resized = pty_resize(state_, id, 80, 24);
    if (!resized.ok()) {
      EXPECT_NE(resized.error(), "no such terminal") << row.name;
    }
    pty_kill(state_, id);
    ASSERT_TRUE(log_.wait_exit(id)) << row.name;
    // In the first row the exit was sent before the kill, in the second it comes because of it;
    // the kill must not add another to the first.
    EXPECT_EQ(EventLog::count(log_.events(), "pty-exit", id), 1u) << row.name;
  }
}

// Covers the last step of ending a shell, when the hang-up has no effect and only SIGKILL is left.
TEST_F(PtySessionTest, ShellIgnoringHangUpIsKilled) {
  const uint32_t id = spawn_script("stubborn-shell", "trap '' HUP; echo ready; while :; do sleep 1; done");
  ASSERT_TRUE(log_.wait_output(id, "ready"));
  const pid_t pid = pid_of(id);
  const auto start = steady_clock::now();
  pty_kill(state_, id);
  const auto took = steady_clock::now() - start;
  // The lower limit shows that the shell was given time after the hang-up; the upper one that the
  // kill did not go on waiting for a shell that loops for ever. Both leave a margin for a slow or
  // coarse clock.
  EXPECT_GE(took, milliseconds(190));
  EXPECT_LT(took, milliseconds(1500));
  EXPECT_FALSE(zombie_or_alive(pid));
  // The loop's sleep still holds the terminal until it notices its hang-up.
  ASSERT_TRUE(log_.wait_exit(id));
}

// Five seconds without output would expose a loop that takes an empty non-blocking read for the
// end.
TEST_F(PtySessionTest, SilentShellStaysOpen) {
  // The reader's clone shares the master's non-blocking flag: an EAGAIN must not end it.
  // It stays after its output, so no exit can race the check.
  const uint32_t id = spawn_script("silent-shell", "sleep 5; echo late; read line");
  // The limit of 15 seconds leaves ten beyond the script's own sleep.
  ASSERT_TRUE(log_.wait_output(id, "late", std::chrono::seconds(15)));
  EXPECT_EQ(log_.events().front().first, "pty-data");
  EXPECT_EQ(EventLog::count(log_.events(), "pty-exit", id), 0u) << "nothing ended before the output";
}

// Checks that input is neither lost nor reordered when it arrives much faster than the shell takes
// it.
TEST_F(PtySessionTest, APasteIntoABusyShellRunsWholeAndInOrder) {
  // Far more than the terminal holds while the shell is busy; one write per line.
  const uint32_t id = spawn_script("busy-shell", "stty -echo; echo busy; " + wait_for_go() + "; exec sh");
  ASSERT_TRUE(log_.wait_output(id, "busy"));
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    char line[32];
    // Three digits are enough for 0 to 999, so all lines have the same length. With "echo " and
    // the newline each write is 20 bytes, 20000 in total: more than the terminal's own input
    // buffer, but within the queue's 64 KiB.
    std::snprintf(line, sizeof line, "L-%03d-abcdefgh", i);
    auto written = pty_write(state_, id, std::string("echo ") + line + "\n");
    ASSERT_TRUE(written.ok()) << i << ": " << written.error();
    expected += std::string(line) + "\r\n";
  }
  ASSERT_TRUE(pty_write(state_, id, "exit\n").ok());
  // Released only after the last write was accepted, so the whole paste really waits in line.
  go();
  ASSERT_TRUE(log_.wait_exit(id, std::chrono::seconds(60)));
  // The lines that ran, without the prompts.
  std::string ran;
  const std::string out = log_.output(id);
  for (size_t at = out.find("L-"); at != std::string::npos; at = out.find("L-", at + 1)) {
    // A line is 14 characters and its \r\n, so 16 are cut out at each "L-"; prompts between them
    // fall away. The shell has turned echo off, so the typed commands do not add matches.
    ran += out.substr(at, std::strlen("L-000-abcdefgh\r\n"));
  }
  EXPECT_TRUE(ran == expected) << "ran " << std::count(ran.begin(), ran.end(), '\n') << " lines: " << out.substr(0, 2000);
}

// Checks that a refusal is all or nothing: no part of the refused block may reach the shell, and
// the queue must stay usable.
TEST_F(PtySessionTest, AWritePastTheBoundIsRefusedWholeAndTheSessionGoesOn) {
  const uint32_t id = spawn_script("late-reader",
                                   "stty -echo; echo busy; " + wait_for_go() + "; while read -r l; do echo \"ran:$l\"; done");
  ASSERT_TRUE(log_.wait_output(id, "busy"));
  // Blocks of sixteen 1 KiB lines until one does not fit; the terminal holds little of it.
  const auto block = [](const std::string& tag) {
    std::string b;
    // Sixteen lines and not one long text, because the terminal in line mode holds only a limited
    // line, 4096 bytes on Linux. The tag and number tell later which lines arrived.
    for (int i = 0; i < 16; ++i) b += tag + std::to_string(i) + ":" + std::string(1000, 'x') + "\n";
    return b;
  };
  int accepted = 0;
  Result<nlohmann::json> refused = nlohmann::json(nullptr);
  // The first block is 16102 bytes, so four come to about 64400 of the 65536 allowed, and a fifth
  // does not fit even after the terminal has taken a few KiB. The cap of 100 only keeps a missing
  // bound from looping on.
  for (; accepted < 100; ++accepted) {
    refused = pty_write(state_, id, block("b" + std::to_string(accepted) + "-"));
    if (!refused.ok()) break;
  }
  ASSERT_FALSE(refused.ok()) << "the bound was never reached";
  EXPECT_EQ(refused.error(), "Resource temporarily unavailable (os error 11)");
  // Lower than the four that should fit, so the test does not depend on the exact size of a block.
  EXPECT_GE(accepted, 3);
  // The session goes on: a write that fits is taken, resizing works, and once the shell
  // reads it gets every accepted line, in order, and nothing of the refused block.
  ASSERT_TRUE(pty_write(state_, id, "last\n").ok());
  ASSERT_TRUE(pty_resize(state_, id, 120, 40).ok());
  go();
  ASSERT_TRUE(log_.wait_output(id, "ran:last\r\n", std::chrono::seconds(60)));
  std::string expected;
  // Only the part up to the colon is compared, as in "ran:b0-3:"; the thousand filler characters
  // are left out to keep a failure readable.
  for (int b = 0; b < accepted; ++b) {
    for (int i = 0; i < 16; ++i) expected += "ran:b" + std::to_string(b) + "-" + std::to_string(i) + ":";
  }
  expected += "ran:last";
  std::string ran;
  const std::string out = log_.output(id);
  for (size_t at = out.find("ran:"); at != std::string::npos; at = out.find("ran:", at + 1)) {
    // Starts 4 characters on to skip the colon in "ran:" itself. The line "ran:last" has no second
    // colon, so its piece may run to the end of the output.
    const size_t colon = out.find(':', at + 4);
    ran += out.substr(at, (colon == std::string::npos ? out.size() : colon + 1) - at);
  }
  // Cuts off what followed the final line; 8 is the length of "ran:last".
  ran = ran.substr(0, ran.rfind("ran:last") + 8);
  EXPECT_TRUE(ran == expected) << ran.substr(0, 400);
}

// The hard case for a kill: the program reads nothing and ignores the hang-up, so neither the
// queue nor the shell goes away by itself.
TEST_F(PtySessionTest, KillingASessionWhoseQueueIsFull) {
  // A signal ignored before exec stays ignored in the new program, so the sleep does not react to
  // the hang-up either.
  const uint32_t id = spawn_script("deaf-shell", "trap '' HUP; stty -echo; echo deaf; exec sleep 60");
  ASSERT_TRUE(log_.wait_output(id, "deaf"));
  const pid_t pid = pid_of(id);
  const std::string part(16 * 1024, 'q');
  Result<nlohmann::json> written = nlohmann::json(nullptr);
  // Four parts of 16384 bytes fill the queue's 65536 exactly, apart from what the terminal has
  // taken; the loop goes on until one is refused.
  for (int i = 0; i < 100 && written.ok(); ++i) written = pty_write(state_, id, part);
  ASSERT_FALSE(written.ok()) << "the queue never filled";
  EXPECT_GT(state_.all_input->used(), 0u);
  // Run apart, so that a kill waiting for the queue fails here instead of hanging the test.
  const size_t at_kill = log_.events().size();
  auto killed = std::async(std::launch::async, [&] { return pty_kill(state_, id); });
  ASSERT_EQ(killed.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the kill waits for the queue";
  // Kept in a variable because the session stays silent as long as the answer is held; the checks
  // up to let_go depend on that.
  PtyKilled answered = killed.get();
  EXPECT_FALSE(zombie_or_alive(pid));
  EXPECT_EQ(state_.all_input->used(), 0u) << "the dropped queue left the count";
  EXPECT_EQ(events_of_after(log_.events(), id, at_kill), 0u) << "nothing before the answer";
  answered.let_go();
  ASSERT_TRUE(log_.wait_exit(id));
  // An empty string, not nullopt: the session sent its one exit at the end and no data before it.
  EXPECT_EQ(last_words_after(log_.events(), id, at_kill), "");
}

// The trap writes during the kill itself, which is output that must be neither lost nor sent ahead
// of the answer.
TEST_F(PtySessionTest, AShellsLastWordsOnTheHangUpArriveAfterTheAnswer) {
  // The trap prints and the loop goes on, so the shell does not leave on the hang-up and has to be
  // killed after its "bye".
  const uint32_t id = spawn_script("trapping-shell", "trap 'echo bye' HUP; echo ready; while :; do read -r line; done");
  ASSERT_TRUE(log_.wait_output(id, "ready"));
  const pid_t pid = pid_of(id);
  PtyKilled answered = pty_kill(state_, id);
  EXPECT_FALSE(zombie_or_alive(pid));
  // Taken after the kill has returned but before it is let go, so "bye" must be found behind this
  // mark and not before it.
  const size_t at_answer = log_.events().size();
  EXPECT_EQ(EventLog::count(log_.events(), "pty-exit", id), 0u) << "the exit waits for the answer";
  answered.let_go();
  ASSERT_TRUE(log_.wait_exit(id));
  const auto last = last_words_after(log_.events(), id, at_answer);
  ASSERT_TRUE(last) << "one exit, last";
  EXPECT_NE(last->find("bye\r\n"), std::string::npos) << *last;
  const auto events = log_.events();
  EXPECT_EQ(EventLog::data_of(Events(events.begin(), events.begin() + at_answer), id).find("bye"), std::string::npos)
      << "nothing of it before the answer";
}

TEST_F(PtySessionTest, InputQueuedOverAllSessionsHasOneBoundAndAllOfItRunsLater) {
  // Three sessions whose shells read nothing until the test lets them, then copy their
  // input to a file byte for byte. Blocks fill the first to its own bound; the second
  // meets the bound over all sessions long before its own (the terminals take a little
  // meanwhile, far less than the difference); a small write to the third still fits.
  const size_t block_size = 10000;
  // The prefix counts towards the length, so a block is exactly 10000 bytes whatever its numbers
  // are.
  const auto block = [&](size_t session, size_t n) {
    std::string b = "s" + std::to_string(session) + "b" + std::to_string(n) + ":";
    return b + std::string(block_size - b.size(), 'x');
  };
  std::vector<uint32_t> ids;
  std::vector<std::string> files, expected(3);
  for (size_t i = 0; i < 3; ++i) {
    files.push_back(dir_.sub("copy-" + std::to_string(i)));
    ids.push_back(spawn_script("copying-shell-" + std::to_string(i),
                               "stty raw -echo; echo busy; " + wait_for_go() + "; exec cat > " + files.back()));
    ASSERT_TRUE(log_.wait_output(ids.back(), "busy"));
  }
  // The bytes waiting in one session, read under the lock because the map of sessions is shared.
  const auto queued = [&](uint32_t id) {
    std::lock_guard lock(state_.mu);
    return state_.sessions.at(id).link->queued_input();
  };
  Result<nlohmann::json> refused = nlohmann::json(nullptr);
  // Leaving aside what the terminals take, six blocks put 60000 bytes in the first queue. Of the
  // 81920 allowed over all sessions 21920 remain, so the second session gets about two blocks
  // before it is refused, far below its own 65536.
  for (size_t i = 0; i < 2; ++i) {
    refused = nlohmann::json(nullptr);
    for (size_t n = 0; n < 100 && refused.ok(); ++n) {
      refused = pty_write(state_, ids[i], block(i, n));
      // Only accepted blocks are expected later, so any byte of a refused one would show up in the
      // files.
      if (refused.ok()) expected[i] += block(i, n);
      EXPECT_LE(state_.all_input->used(), state_.limits.input_total_max);
    }
    ASSERT_FALSE(refused.ok()) << i;
    EXPECT_EQ(refused.error(), "Resource temporarily unavailable (os error 11)") << i;
  }
  EXPECT_LT(queued(ids[1]) + block_size, state_.limits.input_max) << "the second was refused by the bound over all";
  // A write that fits in what is left goes to any session.
  const size_t room = state_.limits.input_total_max - state_.all_input->used();
  if (room > 0) {
    const std::string small = std::string(std::min<size_t>(room, 100), 'y');
    ASSERT_TRUE(pty_write(state_, ids[2], small).ok());
    expected[2] += small;
  }
  go();
  for (size_t i = 0; i < 3; ++i) {
    // cat goes on waiting for input and never exits, so the test waits for the size of the file
    // and not for the end of the session.
    EXPECT_TRUE(eventually([&] { return fs::exists(files[i]) && fs::file_size(files[i]) >= expected[i].size(); }))
        << i << ": " << (fs::exists(files[i]) ? fs::file_size(files[i]) : 0) << " of " << expected[i].size();
    EXPECT_TRUE(testing::slurp(files[i]) == expected[i]) << i << ": every accepted byte once, in order";
  }
  EXPECT_TRUE(eventually([&] { return state_.all_input->used() == 0; })) << state_.all_input->used() << " bytes";
}

// Twenty sessions, so that a thread or descriptor left behind by a kill adds up to a clear
// difference.
TEST_F(PtySessionTest, KilledSessionsLeaveTheirJobsAndNothingElse) {
  // Both counts are taken before the first session starts; otherwise its own thread and
  // descriptors would be part of the baseline.
  const size_t threads_before = threads_now();
  const size_t fds_before = descriptors_now();
  std::vector<uint32_t> ids;
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) {
    names.push_back("job" + std::to_string(i));
    // The shell turns into a sleep after starting its job, so at the kill both a live shell and a
    // job hold the terminal.
    ids.push_back(spawn_script("job-shell-" + std::to_string(i), stubborn_job(names.back()) + "\nexec sleep 60"));
  }
  std::vector<pid_t> pids;
  for (size_t i = 0; i < ids.size(); ++i) {
    pids.push_back(job_pid(names[i]));
    ASSERT_TRUE(log_.wait_output(ids[i], "tick")) << names[i];
  }
  std::vector<size_t> at_answer;
  for (uint32_t id : ids) {
    PtyKilled answered = pty_kill(state_, id);
    // Recorded while the answer is still held; it is let go at the end of this pass. Events of
    // sessions killed earlier may arrive meanwhile, but the check below looks at one id at a time,
    // so they do no harm.
    at_answer.push_back(log_.events().size());
  }
  // The jobs run on, as they would after a terminal window closed...
  std::vector<size_t> ticks_at_kill;
  for (const auto& name : names) ticks_at_kill.push_back(ticks(name));
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_TRUE(eventually([&] { return ticks(names[i]) >= ticks_at_kill[i] + 3; })) << names[i] << " stopped";
    // Signal 0 sends nothing and only asks whether the process exists.
    EXPECT_EQ(::kill(pids[i], 0), 0) << names[i];
  }
  // ...but nothing of the sessions is left, and none of them said anything after its kill.
  EXPECT_TRUE(eventually([&] { return threads_now() <= threads_before; }))
      << threads_now() << " threads, " << threads_before << " before";
  EXPECT_TRUE(eventually([&] { return descriptors_now() <= fds_before; }))
      << descriptors_now() << " descriptors, " << fds_before << " before";
  // After its answer, a session sends what was left and one exit, last, and nothing more,
  // though its job goes on writing.
  const auto events = log_.events();
  for (size_t i = 0; i < ids.size(); ++i) {
    const auto last = last_words_after(events, ids[i], at_answer[i]);
    EXPECT_TRUE(last) << names[i];
    if (last) {
      // The drain checks its total before a read, so the last one can go past the bound by at most
      // one buffer.
      EXPECT_LE(last->size(), state_.limits.last_output_max + kPtyReadBuffer) << names[i];
    }
  }
}

// The starter fails without running the loop, at a point where the shell is already alive and must
// be ended again.
TEST_F(PtySessionTest, ReaderThatCannotStartEndsTheSession) {
  auto made = pty_spawn(state_, {}, env_, log_.emitter(), [](std::function<void()>) -> Result<void> {
    return Error{"Resource temporarily unavailable (os error 11)"};
  });
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), "Resource temporarily unavailable (os error 11)");
  EXPECT_TRUE(state_.sessions.empty());
  EXPECT_EQ(state_.next_id, 0u) << "no id taken";
  EXPECT_EQ(pty_write(state_, 1, "x").error(), "no such terminal");
  // The shell it had started is gone and reaped: this process has no child left.
  int status = 0;
  // With -1 this asks about children of any pid. An error of ECHILD says there are none, neither
  // running nor waiting to be reaped.
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// Uses the writer by itself, without a session, to show what its release does to a program that is
// in the middle of reading a line.
TEST(PtyWriter, ReleaseEndsTheInputOfAReadingProgram) {
  auto pty = open_pty(24, 80);
  ASSERT_TRUE(pty.ok()) << pty.error();
  // `read` fails at end of input, which ends the loop and prints "eof"; without that end the
  // program would wait for ever.
  auto pid = spawn_in_pty(Command{.argv = {"sh", "-c", "while read -r line; do echo \"[$line]\"; done; echo eof"}},
                          *pty);
  ASSERT_TRUE(pid.ok()) << pid.error();
  {
    auto clone = clone_pty(pty->master.get());
    ASSERT_TRUE(clone.ok());
    // No newline, so in line mode the program sees nothing of it until the release completes the
    // line.
    ASSERT_EQ(::write(clone->get(), "unfinished", 10), 10);
    PtyWriter writer(std::move(*clone));
  }  // released here
  std::string out;
  char buf[256];
  while (out.find("eof\r\n") == std::string::npos) {
    // Waits for output before reading, with a limit of ten seconds, so a release that does not
    // work fails the test and does not hang it.
    struct pollfd p {pty->master.get(), POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 10000), 0) << out;
    const ssize_t n = ::read(pty->master.get(), buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  // The newline sent by the release delivers "[unfinished]", and the end-of-file character after
  // it, now at the start of a line, gives "eof". The order shows that the text was not lost.
  EXPECT_NE(out.find("[unfinished]\r\neof\r\n"), std::string::npos) << out;
  int status = 0;
  ::waitpid(*pid, &status, 0);
}

}  // namespace
}  // namespace orlim
