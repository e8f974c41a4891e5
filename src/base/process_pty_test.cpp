/*
 * Exercises the pseudo-terminal side of the runner by opening real terminal pairs, starting small
 * programs on them and comparing what comes out of the master. Where output is compared, it is
 * read to its end before the child is waited for, so a child with much to print cannot stall on a
 * full terminal. That end arrives only because spawn_in_pty gives up the parent's slave. Children
 * are reaped either by pid or through a pidfd handle, never both ways in one test.
 */
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "base/process.hpp"

namespace orlim {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Everything the child writes until no process holds the terminal any more.
std::string read_to_end(int master) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    // The master is non-blocking, so EAGAIN only means nothing has been written yet. A poll that
    // times out after 10 seconds or fails ends the loop with the text gathered so far.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      struct pollfd p {master, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) break;
      continue;
    }
    break;  // end of file, or EIO once the slave side is closed everywhere
  }
  return out;
}

bool has_fd_to(const std::string& target) {
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // The error-code overload yields an empty path for an entry that can no longer be read, which
    // then matches no target, where the other overload would throw.
    if (fs::read_symlink(e.path(), ec) == target) return true;
  }
  return false;
}

int wait_status(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TEST(ProcessPty, ChildRunsAsSessionLeaderOnTheTerminal) {
  auto pty = open_pty(7, 33);
  ASSERT_TRUE(pty.ok()) << pty.error();
  const std::string slave = pty->slave_path;
  // Session id equal to its pid, the terminal as stdin, stdout and stderr, its size, its
  // working folder, nothing open from 3 up, and SIGINT back to default.
  const std::string script =
      "set -- $(cut -d' ' -f6 /proc/$$/stat); [ \"$1\" = \"$$\" ] && echo leader; "
      "tty; readlink /proc/$$/fd/1; readlink /proc/$$/fd/2 >&2; stty size; pwd; "
      "ls /proc/$$/fd | sort -n | tr '\\n' ' '; echo; "
      "grep -E 'SigBlk|SigIgn' /proc/$$/status";
  // What the calling thread blocks and the process ignores must not reach the child.
  sigset_t usr1, old_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);
  struct sigaction ignore {}, old_int {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &old_int);
  auto pid = spawn_in_pty(Command{.argv = {"sh", "-c", script}, .cwd = "/tmp"}, *pty);
  // Both settings go back before the first ASSERT, since a failing ASSERT leaves the test at once
  // and would pass them on to later tests.
  sigaction(SIGINT, &old_int, nullptr);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ASSERT_TRUE(pid.ok()) << pid.error();
  EXPECT_FALSE(pty->slave.valid()) << "the parent's slave is released at once";
  EXPECT_FALSE(has_fd_to(slave));

  const std::string out = read_to_end(pty->master.get());
  const int status = wait_status(*pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  // The terminal turns each "\n" into "\r\n". The slave's path appears three times: from tty, from
  // descriptor 1, and from descriptor 2, whose line is itself written to stderr.
  const std::string before_mask = "leader\r\n" + slave + "\r\n" + slave + "\r\n" + slave + "\r\n7 33\r\n/tmp\r\n0 1 2 \r\n";
  ASSERT_EQ(out.substr(0, before_mask.size()), before_mask) << out;
  const std::string masks = out.substr(before_mask.size());
  const auto mask_of = [&](const std::string& key) {
    const size_t at = masks.find(key + ":\t");
    // A missing key gives all bits set, so the checks below fail rather than pass by accident. The
    // 2 skips the colon and the tab.
    return at == std::string::npos ? ~0ull : std::stoull(masks.substr(at + key.size() + 2), nullptr, 16);
  };
  // Signal n is bit n - 1 of the mask: SIGINT, number 2, is 0x2.
  EXPECT_EQ(mask_of("SigBlk") & (1ull << (SIGUSR1 - 1)), 0u) << masks;
  EXPECT_EQ(mask_of("SigIgn") & (1ull << (SIGINT - 1)), 0u) << masks;
}

TEST(ProcessPty, DescriptorsAreCloseOnExecAndShareNonBlocking) {
  auto pty = open_pty(24, 80);
  ASSERT_TRUE(pty.ok()) << pty.error();
  auto clone = clone_pty(pty->master.get());
  ASSERT_TRUE(clone.ok()) << clone.error();
  for (int fd : {pty->master.get(), pty->slave.get(), clone->get()}) {
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
  }
  EXPECT_TRUE(::fcntl(clone->get(), F_GETFL) & O_NONBLOCK) << "the reader's clone must poll";
  char c;
  // The pair's slave is still open here, so an empty terminal answers EAGAIN; with no slave open
  // the read would give EIO.
  EXPECT_EQ(::read(clone->get(), &c, 1), -1);
  EXPECT_EQ(errno, EAGAIN);

  // A second session started meanwhile holds neither side of the first.
  auto other = open_pty(24, 80);
  ASSERT_TRUE(other.ok()) << other.error();
  auto pid = spawn_in_pty(Command{.argv = {"sh", "-c", "ls /proc/$$/fd | wc -l"}}, *other);
  ASSERT_TRUE(pid.ok()) << pid.error();
  const std::string out = read_to_end(other->master.get());
  wait_status(*pid);
  EXPECT_EQ(out, "3\r\n") << "0, 1 and 2 only";
}

TEST(ProcessPty, ResizeReachesTheTerminal) {
  auto pty = open_pty(24, 80);
  ASSERT_TRUE(pty.ok()) << pty.error();
  ASSERT_TRUE(resize_pty(pty->master.get(), 2, 10).ok());
  auto pid = spawn_in_pty(Command{.argv = {"stty", "size"}}, *pty);
  ASSERT_TRUE(pid.ok()) << pid.error();
  EXPECT_EQ(read_to_end(pty->master.get()), "2 10\r\n");
  wait_status(*pid);

  // Descriptor -1 makes the ioctl fail with EBADF, showing that the system's error text reaches
  // the caller.
  auto bad = resize_pty(-1, 2, 10);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Bad file descriptor (os error 9)");
}

TEST(ProcessPty, StartFailures) {
  struct Row {
    const char* name;
    Command cmd;
    const char* error;
  };
  // The missing program fails in the path search, before any spawn; the missing folder fails in
  // the child's chdir step, which posix_spawn reports as its result. The NUL rows give explicit
  // lengths (7 + 1 + 1 = 9 and 4 + 1 + 1 = 6) because a plain literal would stop at the NUL.
  const Row rows[] = {
      {"missing program", Command{.argv = {"orlim-no-such-shell"}}, "No such file or directory (os error 2)"},
      {"missing working folder", Command{.argv = {"true"}, .cwd = "/nonexistent/orlim"},
       "No such file or directory (os error 2)"},
      {"NUL in the program", Command{.argv = {std::string("/bin/sh\0x", 9)}}, "program argument holds a NUL character"},
      {"NUL in the working folder", Command{.argv = {"true"}, .cwd = std::string("/tmp\0x", 6)},
       "working folder holds a NUL character"},
  };
  for (const auto& row : rows) {
    auto pty = open_pty(24, 80);
    ASSERT_TRUE(pty.ok()) << pty.error();
    const std::string slave = pty->slave_path;
    auto pid = spawn_in_pty(row.cmd, *pty);
    ASSERT_FALSE(pid.ok()) << row.name;
    EXPECT_EQ(pid.error(), row.error) << row.name;
    // The pair itself is still in scope, so the slave can only have been closed by spawn_in_pty,
    // which moves it into a local before its first check.
    EXPECT_FALSE(has_fd_to(slave)) << row.name << ": slave released after a failed start too";
  }
}

TEST(ProcessPty, EndHangsUpThenKillsAndReaps) {
  struct Row {
    const char* name;
    const char* script;
    bool needs_kill;
  };
  const Row rows[] = {
      {"leaves on SIGHUP", "echo ready; sleep 30", false},
      {"ignores SIGHUP", "trap '' HUP; echo ready; while :; do sleep 1; done", true},
  };
  for (const auto& row : rows) {
    auto pty = open_pty(24, 80);
    ASSERT_TRUE(pty.ok()) << pty.error();
    auto pid = spawn_in_pty(Command{.argv = {"sh", "-c", row.script}}, *pty);
    ASSERT_TRUE(pid.ok()) << pid.error();
    // Wait until the trap is in place.
    std::string seen;
    char buf[64];
    while (seen.find("ready") == std::string::npos) {
      struct pollfd p {pty->master.get(), POLLIN, 0};
      ASSERT_GT(::poll(&p, 1, 10000), 0) << row.name;
      const ssize_t n = ::read(pty->master.get(), buf, sizeof buf);
      // Gathered across reads, as the word may arrive in pieces.
      if (n > 0) seen.append(buf, static_cast<size_t>(n));
    }
    auto child = own_pty_child(*pid);
    ASSERT_TRUE(child.ok()) << child.error();
    const auto start = steady_clock::now();
    end_pty_child(child->get());
    const auto took = steady_clock::now() - start;
    if (row.needs_kill) {
      // Five checks have four pauses of 50 ms between them, so SIGKILL comes no sooner than 200
      // ms.
      EXPECT_GE(took, milliseconds(200)) << row.name << ": the grace period runs out first";
      EXPECT_LT(took, milliseconds(1500)) << row.name;
    } else {
      EXPECT_LT(took, milliseconds(200)) << row.name;
    }
    // An ended child keeps its /proc entry until it is reaped, so a missing entry proves the
    // reaping.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(*pid))) << row.name << ": no zombie left";
  }
}

TEST(ProcessPty, ChildThatEndsByItselfIsReapedThroughItsHandle) {
  auto pty = open_pty(24, 80);
  ASSERT_TRUE(pty.ok()) << pty.error();
  auto pid = spawn_in_pty(Command{.argv = {"sh", "-c", "read -r line; echo \"[$line]\""}}, *pty);
  ASSERT_TRUE(pid.ok()) << pid.error();
  auto child = own_pty_child(*pid);
  ASSERT_TRUE(child.ok()) << child.error();
  EXPECT_TRUE(::fcntl(child->get(), F_GETFD) & FD_CLOEXEC);
  // The child blocks in read until a line is typed, so it is certain to be alive here.
  EXPECT_FALSE(reap_if_ended(child->get())) << "still reading";
  ASSERT_EQ(::write(pty->master.get(), "go\n", 3), 3);
  // The terminal echoes the typed "go" as well; the brackets tell the child's answer from that
  // echo.
  EXPECT_NE(read_to_end(pty->master.get()).find("[go]"), std::string::npos);
  // The handle becomes readable once the child has ended.
  struct pollfd p {child->get(), POLLIN, 0};
  // The terminal can close slightly before the child can be waited for, so reaping straight after
  // the read could come too early.
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  EXPECT_TRUE(reap_if_ended(child->get()));
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(*pid))) << "no zombie left";
  // The second waitid fails with ECHILD, which reap_if_ended counts as gone.
  EXPECT_TRUE(reap_if_ended(child->get())) << "gone stays gone";
  end_pty_child(child->get());  // nothing left to end: answers at once, touches nobody
}

}  // namespace
}  // namespace orlim
