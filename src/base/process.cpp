#include "base/process.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// This C library's header declares its functions without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <cstdlib>
#include <map>
#include <thread>

#include "base/os_error.hpp"
#include "base/path_text.hpp"
#include "base/threads.hpp"

extern char** environ;

namespace orlim {
namespace {

constexpr const char* kDefaultPath = "/bin:/usr/bin";

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

// Searches like execvp (an empty entry is the working folder) but never hands a file to
// a shell. Answers the path, or the errno that execvp would have given.
Result<std::string> search_path(const std::string& name, const std::optional<std::string>& path_env) {
  std::string path;
  if (path_env) {
    path = *path_env;
  } else if (const char* p = std::getenv("PATH")) {
    path = p;
  } else {
    path = kDefaultPath;
  }
  bool denied = false;
  size_t start = 0;
  while (true) {
    const size_t colon = path.find(':', start);
    std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    if (is_executable_file(candidate)) return candidate;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) denied = true;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return err(os_error_text(denied ? EACCES : ENOENT));
}

Result<std::string> program_path(const Command& cmd) {
  if (cmd.argv.empty() || cmd.argv[0].empty()) return err(os_error_text(ENOENT));
  const std::string& name = cmd.argv[0];
  if (!cmd.search_path || name.find('/') != std::string::npos) return name;
  return search_path(name, cmd.path_env);
}

std::vector<std::string> child_environment(const Command& cmd) {
  std::map<std::string, std::string> overrides;
  if (cmd.path_env) overrides["PATH"] = *cmd.path_env;
  for (const auto& [key, value] : cmd.extra_env) overrides[key] = value;
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string entry = *e;
    if (overrides.count(entry.substr(0, entry.find('='))) == 0) env.push_back(entry);
  }
  for (const auto& [key, value] : overrides) env.push_back(key + "=" + value);
  return env;
}

// Adds the working folder and the closing of descriptors 3 and up to `actions`, resets
// the signal mask and dispositions, and starts the program; 0 or the error number.
int spawn_program(const Command& cmd, const std::string& program, posix_spawn_file_actions_t& actions,
                  short extra_flags, pid_t* pid) {
  int rc = 0;
  if (cmd.cwd) rc = posix_spawn_file_actions_addchdir_np(&actions, cmd.cwd->c_str());
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (rc != 0) return rc;

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  rc = posix_spawnattr_setflags(&attr, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extra_flags));
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &empty);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &all);

  std::vector<char*> argv;
  for (const auto& a : cmd.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const bool own_env = cmd.path_env || !cmd.extra_env.empty();
  std::vector<std::string> env_strings;
  std::vector<char*> envp;
  if (own_env) {
    env_strings = child_environment(cmd);
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
  }

  // posix_spawn (not posix_spawnp): the path is resolved already and an ENOEXEC file
  // must fail rather than be handed to a shell.
  if (rc == 0) rc = posix_spawn(pid, program.c_str(), &actions, &attr, argv.data(), own_env ? envp.data() : environ);
  posix_spawnattr_destroy(&attr);
  return rc;
}

// A pipe whose ends sit above the standard descriptors, so the child's dup2 never
// collides with them even when the shell was started with 0, 1 or 2 closed.
bool make_pipe(UniqueFd (&ends)[2]) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  for (int i = 0; i < 2; ++i) ends[i] = UniqueFd(fds[i]);
  for (auto& end : ends) {
    if (end.get() < 3) {
      UniqueFd moved(::fcntl(end.get(), F_DUPFD_CLOEXEC, 3));
      if (!moved.valid()) return false;
      end = std::move(moved);
    }
  }
  return true;
}

struct Child {
  pid_t pid = -1;
  UniqueFd in, out, err;  // our ends of the pipes
};

Result<Child> start(const Command& cmd, const Stdio (&stdio)[3]) {
  auto program = program_path(cmd);
  if (!program) return std::move(program).take_error();

  Child child;
  UniqueFd child_ends[3];
  UniqueFd* ours[3] = {&child.in, &child.out, &child.err};
  for (int target = 0; target < 3; ++target) {
    if (stdio[target] != Stdio::Pipe) continue;
    UniqueFd ends[2];  // [0] reads, [1] writes; the child reads its stdin and writes the others
    if (!make_pipe(ends)) return err(os_error_text(errno));
    *ours[target] = std::move(ends[target == 0 ? 1 : 0]);
    child_ends[target] = std::move(ends[target == 0 ? 0 : 1]);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int rc = 0;
  for (int target = 0; target < 3 && rc == 0; ++target) {
    if (stdio[target] == Stdio::Null) {
      rc = posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    } else if (stdio[target] == Stdio::Pipe) {
      rc = posix_spawn_file_actions_adddup2(&actions, child_ends[target].get(), target);
    }
  }
  if (rc == 0) rc = spawn_program(cmd, *program, actions, 0, &child.pid);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return err(os_error_text(rc));
  return child;
}

Result<ExitStatus> wait_exact(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return err(os_error_text(errno));
  }
  ExitStatus result;
  if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// Writes to a pipe whose reader is gone without letting SIGPIPE end the shell.
ssize_t write_no_sigpipe(int fd, const char* data, size_t size) {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t n;
  do {
    n = ::write(fd, data, size);
  } while (n < 0 && errno == EINTR);
  const int saved = errno;
  if (n < 0 && saved == EPIPE && !was_pending) {
    const struct timespec zero {};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return n;
}

void close_pipes(Child& child) {
  child.in.reset();
  child.out.reset();
  child.err.reset();
}

// Where a piped stream's bytes go: kept up to `cap` in `text`, or dropped when text is null.
struct Sink {
  std::string* text = nullptr;
  size_t cap = 0;
  bool ended = false;  // its end was read
};

// Feeds stdin and drains stdout and stderr together until all are closed. A kept stream
// that goes past its cap stops the reading: true, with the pipes still open.
bool communicate(Child& child, const std::string& input, Sink& out, Sink& err) {
  size_t written = 0;
  if (child.in.valid()) {
    if (input.empty()) {
      child.in.reset();
    } else {
      ::fcntl(child.in.get(), F_SETFL, ::fcntl(child.in.get(), F_GETFL) | O_NONBLOCK);
    }
  }
  bool cut = false;
  char buf[65536];
  while (!cut && (child.in.valid() || child.out.valid() || child.err.valid())) {
    struct pollfd fds[3];
    UniqueFd* owners[3];
    nfds_t n = 0;
    for (UniqueFd* fd : {&child.in, &child.out, &child.err}) {
      if (!fd->valid()) continue;
      fds[n] = {fd->get(), static_cast<short>(fd == &child.in ? POLLOUT : POLLIN), 0};
      owners[n++] = fd;
    }
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < n && !cut; ++i) {
      if (fds[i].revents == 0) continue;
      UniqueFd& fd = *owners[i];
      if (&fd == &child.in) {
        const ssize_t w = write_no_sigpipe(fd.get(), input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if ((w < 0 && errno != EAGAIN) || written == input.size()) fd.reset();
        continue;
      }
      Sink& sink = &fd == &child.out ? out : err;
      // One byte more than the room left, to tell "exactly the cap" from "past it".
      size_t want = sizeof buf;
      if (sink.text) want = std::min(want, sink.cap - std::min(sink.cap, sink.text->size()) + 1);
      const ssize_t r = ::read(fd.get(), buf, want);
      if (r > 0) {
        if (!sink.text) continue;
        // Reserved whole at once: its pages count only once written, and it is never
        // copied on the way to the cap.
        if (sink.text->empty()) sink.text->reserve(sink.cap);
        const size_t room = sink.cap - sink.text->size();
        sink.text->append(buf, std::min(room, static_cast<size_t>(r)));
        cut = static_cast<size_t>(r) > room;
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        sink.ended = r == 0;
        fd.reset();
      }
    }
  }
  if (!cut) close_pipes(child);
  return cut;
}

void drop_unfinished_line(std::string& text) {
  const size_t lf = text.rfind('\n');
  text.erase(lf == std::string::npos ? 0 : lf + 1);
}

void reap(pid_t pid) {
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

Result<ExitStatus> run_and_wait(const Command& cmd) {
  auto child = start(cmd, {cmd.in, cmd.out, cmd.err});
  if (!child) return std::move(child).take_error();
  Sink out, err;
  (void)communicate(*child, cmd.input, out, err);
  return wait_exact(child->pid);
}

Result<Captured> run_capture(const Command& cmd, const CaptureCaps& caps) {
  const auto mode = [](size_t cap) { return cap > 0 ? Stdio::Pipe : Stdio::Null; };
  auto child = start(cmd, {cmd.in, mode(caps.out), mode(caps.err)});
  if (!child) return std::move(child).take_error();
  Captured captured;
  Sink out{caps.out > 0 ? &captured.out : nullptr, caps.out};
  Sink err{caps.err > 0 ? &captured.err : nullptr, caps.err};
  captured.cut = communicate(*child, cmd.input, out, err);
  if (captured.cut) {
    // Killed before the pipes close, so that it ends by this signal and not by SIGPIPE;
    // anything it started that still writes gets SIGPIPE.
    ::kill(child->pid, SIGKILL);
    close_pipes(*child);
    if (caps.whole_lines) {
      if (!out.ended) drop_unfinished_line(captured.out);
      if (!err.ended) drop_unfinished_line(captured.err);
    }
  }
  auto status = wait_exact(child->pid);
  if (!status) return std::move(status).take_error();
  captured.status = *status;
  return captured;
}

std::string listing_output(const Command& cmd) {
  auto run = run_capture(cmd, {.out = kListingCap, .whole_lines = true});
  return run ? std::move(run->out) : std::string();
}

Result<pid_t> spawn_detached(const Command& cmd) {
  const auto plain = [](Stdio s) { return s == Stdio::Pipe ? Stdio::Null : s; };
  auto child = start(cmd, {plain(cmd.in), plain(cmd.out), plain(cmd.err)});
  if (!child) return std::move(child).take_error();
  const pid_t pid = child->pid;
  // The reaper only waits, so a small stack is plenty even with many children alive.
  // Without one the program runs all the same; it only stays a zombie once it ends.
  (void)start_detached_thread([pid] { reap(pid); }, {.stack_bytes = 64 * 1024});
  return pid;
}

Result<PtyPair> open_pty(uint16_t rows, uint16_t cols) {
  PtyPair pty;
  pty.master = UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pty.master.valid()) return err(os_error_text(errno));
  char name[128];
  if (::grantpt(pty.master.get()) != 0 || ::unlockpt(pty.master.get()) != 0 ||
      ::ptsname_r(pty.master.get(), name, sizeof name) != 0) {
    return err(os_error_text(errno));
  }
  pty.slave_path = name;
  // O_NOCTTY: the shell itself must never take a session's terminal as its own.
  pty.slave = UniqueFd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pty.slave.valid()) return err(os_error_text(errno));
  if (auto sized = resize_pty(pty.master.get(), rows, cols); !sized) return std::move(sized).take_error();
  const int flags = ::fcntl(pty.master.get(), F_GETFL);
  if (flags < 0 || ::fcntl(pty.master.get(), F_SETFL, flags | O_NONBLOCK) != 0) return err(os_error_text(errno));
  return pty;
}

Result<pid_t> spawn_in_pty(const Command& cmd, PtyPair& pty) {
  // Held until the child has the terminal open, so its number cannot be reused meanwhile.
  UniqueFd slave = std::move(pty.slave);
  for (const auto& a : cmd.argv) {
    if (holds_nul(a)) return err("program argument holds a NUL character");
  }
  if (cmd.cwd && holds_nul(*cmd.cwd)) return err("working folder holds a NUL character");
  auto program = program_path(cmd);
  if (!program) return std::move(program).take_error();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Opened by name after setsid and without O_NOCTTY, the terminal becomes the new
  // session's controlling terminal.
  int rc = posix_spawn_file_actions_addopen(&actions, 0, pty.slave_path.c_str(), O_RDWR, 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, 0, 1);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, 0, 2);
  pid_t pid = -1;
  if (rc == 0) rc = spawn_program(cmd, *program, actions, POSIX_SPAWN_SETSID, &pid);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return err(os_error_text(rc));
  return pid;
}

Result<UniqueFd> clone_pty(int master) {
  UniqueFd fd(::fcntl(master, F_DUPFD_CLOEXEC, 3));
  if (!fd.valid()) return err(os_error_text(errno));
  return fd;
}

Result<void> resize_pty(int master, uint16_t rows, uint16_t cols) {
  struct winsize size {};
  size.ws_row = rows;
  size.ws_col = cols;
  if (::ioctl(master, TIOCSWINSZ, &size) != 0) return err(os_error_text(errno));
  return {};
}

Result<UniqueFd> own_pty_child(pid_t pid) {
  UniqueFd child(::pidfd_open(pid, 0));
  if (child.valid()) return child;
  const int saved = errno;
  ::kill(pid, SIGKILL);
  (void)wait_exact(pid);
  return err(os_error_text(saved));
}

bool reap_if_ended(int child) {
  siginfo_t info{};
  int r;
  while ((r = ::waitid(P_PIDFD, static_cast<id_t>(child), &info, WEXITED | WNOHANG)) < 0 && errno == EINTR) {
  }
  return r < 0 || info.si_pid != 0;  // ECHILD: reaped already
}

void end_pty_child(int child, std::chrono::milliseconds step) {
  if (child < 0) return;
  (void)::pidfd_send_signal(child, SIGHUP, nullptr, 0);
  for (int check = 0; check < 5; ++check) {
    if (check > 0) std::this_thread::sleep_for(step);
    if (reap_if_ended(child)) return;
  }
  (void)::pidfd_send_signal(child, SIGKILL, nullptr, 0);
  siginfo_t info{};
  while (::waitid(P_PIDFD, static_cast<id_t>(child), &info, WEXITED) < 0 && errno == EINTR) {
  }
}

void reset_inherited_signals() {
  // The runner waits for its exact children, which SIGCHLD's default keeps waitable.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  (void)::sigaction(SIGCHLD, &dfl, nullptr);
  sigset_t chld;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  (void)::pthread_sigmask(SIG_UNBLOCK, &chld, nullptr);
}

std::optional<std::string> find_in_path(const std::string& name, const std::optional<std::string>& path_env) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (is_executable_file(name)) return name;
    return std::nullopt;
  }
  auto found = search_path(name, path_env);
  if (!found) return std::nullopt;
  return *found;
}

}  // namespace orlim
