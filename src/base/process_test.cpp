/*
 * Runs real child processes through the command runner and checks what comes back: exit codes,
 * signals, captured bytes and the texts of start failures. Short cases are shell scripts wrapped
 * by `sh`, while cases that need a particular program write it into a scratch folder and point
 * `path_env` there. Variants sit in tables whose row name is printed with a failure. Two tests
 * alter signal handling: one in the test process, which puts it back at the end, and one in a
 * forked child that reports its outcome over a pipe.
 */
#include "base/process.hpp"
#include "testing/files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace orlim {
namespace {

namespace fs = std::filesystem;

// The script travels as one argument, so the shell alone interprets its quoting, and `$$` in it is
// the pid of the process the runner started.
Command sh(const std::string& script) { return Command{.argv = {"sh", "-c", script}}; }

// Enough of both streams for what these tests print.
constexpr CaptureCaps kBoth{.out = kListingCap, .err = kListingCap};

class ProcessTest : public ::testing::Test {
 protected:
  ::orlim::testing::ScratchDir scratch_{"orlim-process-test"};
  void SetUp() override { dir_ = scratch_.path(); }
  // The temporary stream is closed at the end of its statement, so the text is complete and no
  // writer holds the file when a test executes it. The mode is set by chmod and not at creation,
  // so the umask takes no bits away.
  std::string write_file(const std::string& name, const std::string& text, mode_t mode) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
    return path;
  }
  std::string dir_;
};

TEST_F(ProcessTest, ExitStatusAndSignals) {
  struct Row {
    const char* name;
    std::string script;
    // Each row sets one of the two and leaves the other empty, and the empty one is compared as
    // well: a killed child must not report an exit code too.
    std::optional<int> code;
    std::optional<int> signal;
  };
  // In the last two rows, a block or an ignore that survived into the shell would let it outlive
  // its own kill and exit with 0, giving a code where a signal is expected.
  const Row rows[] = {
      {"success", "exit 0", 0, std::nullopt},
      {"exit code", "exit 3", 3, std::nullopt},
      {"killed by a signal", "kill -TERM $$", std::nullopt, SIGTERM},
      {"signal blocked in the shell is unblocked in the child", "kill -USR1 $$", std::nullopt, SIGUSR1},
      {"signal ignored in the shell is default in the child", "kill -INT $$", std::nullopt, SIGINT},
  };
  // The runner must reset what the calling thread blocks and what the process ignores.
  sigset_t usr1, old_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);
  struct sigaction ignore {}, old_int {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &old_int);
  for (const auto& row : rows) {
    auto status = run_and_wait(sh(row.script));
    ASSERT_TRUE(status.ok()) << row.name << ": " << status.error();
    EXPECT_EQ(status->code, row.code) << row.name;
    EXPECT_EQ(status->signal, row.signal) << row.name;
  }
  // Left in place, the ignored SIGINT and the blocked SIGUSR1 would carry over into whatever runs
  // later in this process.
  sigaction(SIGINT, &old_int, nullptr);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
}

// Each stream carries 1048576 bytes, 16 times the 64 KiB a Linux pipe holds by default, so the
// writers stall unless they are drained. The exact comparisons also need kListingCap to be at
// least that large.
TEST_F(ProcessTest, CapturesLargeStdoutAndStderrTogether) {
  // stderr is filled first: reading stdout to its end before stderr would deadlock.
  auto captured = run_capture(
      sh("head -c 1048576 /dev/zero | tr '\\0' e >&2; head -c 1048576 /dev/zero | tr '\\0' o; exit 5"), kBoth);
  // A result that is ok means the program ran; its exit with 5 is reported in the status and not
  // as an error.
  ASSERT_TRUE(captured.ok()) << captured.error();
  EXPECT_EQ(captured->status.code, 5);
  EXPECT_EQ(captured->out, std::string(1048576, 'o'));
  EXPECT_EQ(captured->err, std::string(1048576, 'e'));
}

TEST_F(ProcessTest, CapturesUpToEachStreamsCap) {
  struct Row {
    const char* name;
    std::string script;
    CaptureCaps caps;
    std::string out, err;
    // True when a stream had more to give than its cap. Filling the cap exactly, as 4 of 4 and 2
    // of 2 bytes do in the first row, is no cut.
    bool cut;
    bool ended = false;  // killed by the runner, being still at work
  };
  // With a cap of 9, "start" takes 5 bytes and two "y\n" take the other 4. In the whole-lines row
  // the cap of 11 holds "one\ntwo\nthr", and the unfinished "thr" is then dropped because more
  // output followed. `exec` puts yes in the shell's own process, so the process printing is the
  // one whose status is checked.
  const Row rows[] = {
      {"exactly the cap is no cut", "printf abcd; printf xy >&2", {.out = 4, .err = 2}, "abcd", "xy", false},
      {"past the cap on stdout: what came before", "printf abcdef", {.out = 4, .err = 8}, "abcd", "", true},
      {"past the cap on stderr", "printf errerr >&2", {.out = 8, .err = 3}, "", "err", true},
      {"a program that never stops is ended", "printf start; exec yes", {.out = 9, .err = 8}, "starty\ny\n", "", true, true},
      {"a stream with no cap goes to /dev/null", "readlink /proc/self/fd/2; printf lost >&2", {.out = 64},
       "/dev/null\n", "", false},
      {"256 MiB printed, the cap kept", "head -c 268435456 /dev/zero | tr '\\0' z", {.out = 1 << 20},
       std::string(1 << 20, 'z'), "", true, true},
      {"whole lines after a cut", "printf 'one\\ntwo\\nthr'; exec yes", {.out = 11, .whole_lines = true},
       "one\ntwo\n", "", true, true},
      {"whole lines without a cut keep the last", "printf 'one\\ntw'", {.out = 11, .whole_lines = true},
       "one\ntw", "", false},
  };
  for (const auto& row : rows) {
    const auto got = run_capture(sh(row.script), row.caps);
    ASSERT_TRUE(got.ok()) << row.name << ": " << got.error();
    EXPECT_EQ(got->out, row.out) << row.name;
    EXPECT_EQ(got->err, row.err) << row.name;
    EXPECT_EQ(got->cut, row.cut) << row.name;
    // Other rows leave the ending unchecked: a short printf may be finished before its cut is
    // noticed, so its status can depend on timing.
    if (row.ended) {
      EXPECT_EQ(got->status.signal, SIGKILL) << row.name;
    }
  }
}

TEST_F(ProcessTest, ListingOutputOfAChattyFailingProgram) {
  // A megabyte on stderr, which nobody reads, must not stall it; a failing exit still
  // gives what it printed, as the bytes it printed.
  write_file("chatty", "#!/bin/sh\nhead -c 1048576 /dev/zero >&2\nprintf '%s|' \"$@\"\nprintf 'out\\377put'\nexit 1\n",
             0755);
  // The scratch folder comes first so that the fake is found, and the system folders stay because
  // the script itself calls head.
  const std::string path = dir_ + ":/usr/bin:/bin";
  // The script prints a bar after each argument, so "a b|c|" shows that the space did not split
  // the first one. The byte 0xFF, which is not valid UTF-8, has to come through unchanged.
  EXPECT_EQ(listing_output({.argv = {"chatty", "a b", "c"}, .path_env = path}), "a b|c|out\377put");
  // A program that cannot be started gives the same empty string as one that prints nothing.
  EXPECT_EQ(listing_output({.argv = {"missing-program"}, .path_env = path}), "");
}

TEST_F(ProcessTest, StdinChoices) {
  // The input is larger than a default pipe and cat echoes it as it reads, so feeding and draining
  // must overlap. Writing everything first would leave cat stuck on a full stdout and no longer
  // reading.
  Command piped = Command{.argv = {"cat"}, .in = Stdio::Pipe, .input = std::string(300000, 'i')};
  auto fed = run_capture(piped, kBoth);
  ASSERT_TRUE(fed.ok()) << fed.error();
  EXPECT_EQ(fed->out, piped.input);

  // With no input chosen, cat must meet end of file at once and not wait on the test's own stdin.
  auto null_in = run_capture(Command{.argv = {"cat"}}, kBoth);
  ASSERT_TRUE(null_in.ok()) << null_in.error();
  EXPECT_EQ(null_in->out, "");

  // A child that leaves without reading its input must not take the shell down with SIGPIPE.
  auto early = run_capture(Command{.argv = {"true"}, .in = Stdio::Pipe, .input = std::string(1 << 20, 'x')}, kBoth);
  // A megabyte cannot fit a default pipe that nobody reads, so part of the input stays
  // undelivered. That must not turn the child's clean exit into an error.
  ASSERT_TRUE(early.ok()) << early.error();
  EXPECT_EQ(early->status.code, 0);
}

TEST_F(ProcessTest, StartFailuresAnswerTheSystemText) {
  // execvp would hand such a file to sh and print "started". The rows below expect the exec error
  // itself, both by absolute path and through PATH.
  const std::string script = write_file("no-shebang", "echo started\n", 0755);
  // No execute bit is set at all, so exec refuses the file even when the tests run as root.
  const std::string not_exec = write_file("orlim-not-exec", "#!/bin/sh\necho started\n", 0644);
  struct Row {
    const char* name;
    Command cmd;
    const char* error;
  };
  const Row rows[] = {
      {"missing program on PATH", Command{.argv = {"orlim-no-such-program"}},
       "No such file or directory (os error 2)"},
      {"missing absolute path", Command{.argv = {dir_ + "/absent"}, .search_path = false},
       "No such file or directory (os error 2)"},
      {"script without shebang by absolute path", Command{.argv = {script}, .search_path = false},
       "Exec format error (os error 8)"},
      {"script without shebang found on PATH", Command{.argv = {"no-shebang"}, .path_env = dir_},
       "Exec format error (os error 8)"},
      {"not executable on PATH", Command{.argv = {"orlim-not-exec"}, .path_env = dir_},
       "Permission denied (os error 13)"},
      {"empty argument list", Command{}, "No such file or directory (os error 2)"},
      {"missing working folder", Command{.argv = {"true"}, .cwd = dir_ + "/absent"},
       "No such file or directory (os error 2)"},
  };
  for (const auto& row : rows) {
    auto status = run_and_wait(row.cmd);
    ASSERT_FALSE(status.ok()) << row.name;
    EXPECT_EQ(status.error(), row.error) << row.name;
    // Both entry points must report a failed start with the same text, as an error and not as a
    // child that exited.
    auto captured = run_capture(row.cmd, kBoth);
    ASSERT_FALSE(captured.ok()) << row.name;
    EXPECT_EQ(captured.error(), row.error) << row.name;
  }
}

TEST_F(ProcessTest, DescriptorsFromThreeUpAreClosed) {
  // A descriptor without close-on-exec, as a library might leave one.
  const int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  // The copy made by dup2 has no close-on-exec flag either. Its high number leaves a gap after the
  // low descriptors, so closing just the first few would not pass.
  ASSERT_EQ(dup2(leaked, 57), 57);
  // The final "checked" proves that the loop ran to its end, so a probe that failed silently
  // cannot pass as one that found nothing open.
  const std::string probe = "for n in " + std::to_string(leaked) +
                            " 57; do [ -e /proc/self/fd/$n ] && echo open $n; done; echo checked";
  auto captured = run_capture(sh(probe), kBoth);
  // Closed before the assertions, which leave the function on failure.
  close(57);
  close(leaked);
  ASSERT_TRUE(captured.ok()) << captured.error();
  EXPECT_EQ(captured->out, "checked\n");
}

TEST_F(ProcessTest, EnvironmentPathAndWorkingFolder) {
  write_file("orlim-fake-tool", "#!/bin/sh\necho \"fake $1 $ORLIM_TEST_VALUE\"\n", 0755);
  const std::string fake_path = dir_ + ":/usr/bin:/bin";
  Command cmd{.argv = {"orlim-fake-tool", "arg with space"}, .path_env = fake_path,
              .extra_env = {{"ORLIM_TEST_VALUE", "v1"}}};
  auto captured = run_capture(cmd, kBoth);
  ASSERT_TRUE(captured.ok()) << captured.error();
  EXPECT_EQ(captured->out, "fake arg with space v1\n");

  // The child searches the same PATH, so a fake may call further fakes.
  auto child_path = run_capture(Command{.argv = {"sh", "-c", "orlim-fake-tool nested"}, .path_env = fake_path}, kBoth);
  ASSERT_TRUE(child_path.ok()) << child_path.error();
  // The blank before the newline is the unset ORLIM_TEST_VALUE, so the variable given to the
  // earlier command did not stay behind in the parent's environment.
  EXPECT_EQ(child_path->out, "fake nested \n");

  auto cwd = run_capture(Command{.argv = {"pwd"}, .cwd = dir_}, kBoth);
  ASSERT_TRUE(cwd.ok()) << cwd.error();
  EXPECT_EQ(cwd->out, dir_ + "\n");

  // No shell: metacharacters reach the program as plain text.
  auto literal = run_capture(Command{.argv = {"echo", "$(id) ; `id` | *"}}, kBoth);
  ASSERT_TRUE(literal.ok()) << literal.error();
  EXPECT_EQ(literal->out, "$(id) ; `id` | *\n");
}

TEST_F(ProcessTest, FindInPath) {
  const std::string tool = write_file("orlim-fake-tool", "#!/bin/sh\n", 0755);
  write_file("orlim-not-exec", "#!/bin/sh\n", 0644);
  // A folder normally carries execute bits, so a test of permission alone would accept it.
  fs::create_directory(dir_ + "/orlim-a-folder");
  struct Row {
    const char* name;
    std::string program;
    std::optional<std::string> found;
  };
  const Row rows[] = {
      {"executable found", "orlim-fake-tool", tool},
      {"not executable skipped", "orlim-not-exec", std::nullopt},
      {"folder skipped", "orlim-a-folder", std::nullopt},
      {"absent", "orlim-no-such-program", std::nullopt},
      {"path with slash answered as is", tool, tool},
      {"empty name", "", std::nullopt},
  };
  // The scratch folder is the whole search path, so no installed program can satisfy a row.
  for (const auto& row : rows) EXPECT_EQ(find_in_path(row.program, dir_), row.found) << row.name;
  EXPECT_EQ(find_in_path("sh", std::string("/bin")), "/bin/sh");
}

TEST_F(ProcessTest, DetachedChildIsReaped) {
  auto pid = spawn_detached(Command{.argv = {"true"}});
  ASSERT_TRUE(pid.ok()) << pid.error();
  // A zombie keeps its /proc entry until someone waits for it.
  const std::string entry = "/proc/" + std::to_string(*pid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Reaping happens at no fixed moment after the spawn returns, so the entry is polled every 10
  // ms, and the deadline turns a missing reap into a failure instead of a hang.
  while (fs::exists(entry) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(fs::exists(entry));

  auto missing = spawn_detached(Command{.argv = {"orlim-no-such-program"}});
  // Detached or not, a failed exec reaches the caller as an error and not as a pid.
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

// What a parent hands down survives exec: an ignored SIGCHLD makes the kernel reap the
// children itself, so waiting for them fails.
TEST(InheritedSignals, ResetLetsTheRunnerSeeExitStatuses) {
  const struct {
    const char* name;
    bool ignored, blocked, reset;
    const char* want;  // the outcome of a child that exits 7
  } rows[] = {
      {"ignored, not reset", true, false, false, "No child processes (os error 10)"},
      {"ignored, reset", true, false, true, "exit 7"},
      {"blocked, reset", false, true, true, "exit 7"},
      {"ignored and blocked, reset", true, true, true, "exit 7"},
  };
  for (const auto& row : rows) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // Signal settings are changed in a fork so that the test process keeps its own SIGCHLD
    // handling. The child reports in text and leaves by _exit, which skips the exit handlers and
    // buffered output copied from the parent.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(pipe_fds[0]);
      if (row.ignored) ::signal(SIGCHLD, SIG_IGN);
      if (row.blocked) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGCHLD);
        ::sigprocmask(SIG_BLOCK, &set, nullptr);
      }
      if (row.reset) reset_inherited_signals();
      auto status = run_and_wait(sh("exit 7"));
      std::string seen = !status ? status.error()
                         : status->code ? "exit " + std::to_string(*status->code)
                                        : "no exit code";
      (void)!::write(pipe_fds[1], seen.data(), seen.size());
      ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string seen;
    char buf[256];
    // The read ends when no write end is left open, which is why the parent closes its own copy
    // first.
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) seen.append(buf, static_cast<size_t>(n));
    ::close(pipe_fds[0]);
    int wstatus = 0;
    ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
    EXPECT_EQ(seen, row.want) << row.name;
  }
}

}  // namespace
}  // namespace orlim
