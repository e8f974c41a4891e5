// The one runner for outside programs: posix_spawn with an argument list (no shell),
// descriptors 3 and up closed, signal mask and dispositions reset in the child, the exact
// pid waited for, and stdout/stderr drained together. Its pty mode starts a terminal
// session's shell, which the session itself reaps.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace orlim {

enum class Stdio { Inherit, Null, Pipe };

struct Command {
  // Every member has a default so designated initializers may name only what they need.
  std::vector<std::string> argv{};
  bool search_path = true;  // false: argv[0] is a path used as given, no PATH search
  Stdio in = Stdio::Null, out = Stdio::Inherit, err = Stdio::Inherit;
  // PATH to search instead of the process's; the child also gets it as its PATH.
  std::optional<std::string> path_env{};
  std::optional<std::string> cwd{};
  std::vector<std::pair<std::string, std::string>> extra_env{};  // set or replaced in the child
  std::string input{};  // written to the child's stdin when in == Stdio::Pipe
};

struct ExitStatus {
  std::optional<int> code{};    // when it exited
  std::optional<int> signal{};  // when a signal ended it
  bool success() const { return code && *code == 0; }
};

// How many bytes of each stream a capture keeps, sized to what its reader needs. A stream
// whose cap is 0 is not read at all: it goes to /dev/null.
struct CaptureCaps {
  size_t out = 0;
  size_t err = 0;
  // After a cut, the unfinished last line of each stream is dropped too.
  bool whole_lines = false;
};

// A status line (an HTTP status, a version).
inline constexpr size_t kStatusLineCap = size_t{4} << 10;
// A listing (connections, rules, services, adapters, windows).
inline constexpr size_t kListingCap = size_t{16} << 20;

struct Captured {
  ExitStatus status{};
  std::string out{};
  std::string err{};
  // A stream went past its cap: reading stopped there, the program was killed, and what
  // came before is all that is kept.
  bool cut = false;
};

// Output sent to Stdio::Pipe is read and dropped.
Result<ExitStatus> run_and_wait(const Command& cmd);
// The one way to read what a program prints: stdout and stderr as `caps` says, whatever
// cmd.out and cmd.err say; both are read together, so neither pipe stalls the program.
Result<Captured> run_capture(const Command& cmd, const CaptureCaps& caps);
// A listing's standard output as raw bytes: at most kListingCap of them, whole lines only
// (past the cap the program is ended), standard error not read, the exit status not
// looked at (a program that fails still gives what it printed); the empty text when the
// program cannot be started.
std::string listing_output(const Command& cmd);
// A waiting thread reaps the child; Stdio::Pipe counts as Stdio::Null.
Result<pid_t> spawn_detached(const Command& cmd);

// A pseudo-terminal pair. Both sides are close-on-exec, so no later child of the shell
// inherits another session's keyboard; the master is non-blocking, a flag that every
// clone of it shares.
struct PtyPair {
  UniqueFd master{};
  UniqueFd slave{};
  std::string slave_path{};
};

// Opens a pair of rows x cols cells (pixel sizes 0).
Result<PtyPair> open_pty(uint16_t rows, uint16_t cols);
// Starts cmd on the slave side as the leader of a new session, the terminal being its
// controlling terminal and its standard streams; cmd.in/out/err and cmd.input do not
// apply. The parent's slave is released whatever happens. Nobody waits for the child:
// its owner reaps it (own_pty_child, end_pty_child).
Result<pid_t> spawn_in_pty(const Command& cmd, PtyPair& pty);
// Another descriptor of the same open terminal, close-on-exec.
Result<UniqueFd> clone_pty(int master);
Result<void> resize_pty(int master, uint16_t rows, uint16_t cols);
// A handle on the child `pid` (a pidfd, close-on-exec), which nobody may have reaped yet.
// Signals and waits through it reach that child only, even once its number is reused. When
// none can be made the child is killed and reaped, so it never runs without an owner.
Result<UniqueFd> own_pty_child(pid_t pid);
// Reaps the child if it has ended. True when it is gone (reaped now, or before).
bool reap_if_ended(int child);
// SIGHUP; then up to five checks `step` apart (the first at once) whether it has exited;
// else SIGKILL. The child is reaped in every case.
void end_pty_child(int child, std::chrono::milliseconds step = std::chrono::milliseconds(50));
// A parent may hand down SIGCHLD ignored (the kernel then reaps every child and waitpid
// answers ECHILD) or blocked. Puts it back to the default and unblocks it; call it first
// in main, before any thread exists, so that every later thread inherits the mask.
void reset_inherited_signals();

// The first executable regular file called name on the search path (path_env, else
// PATH, else "/bin:/usr/bin"). A name holding "/" is answered as is when executable.
std::optional<std::string> find_in_path(const std::string& name,
                                        const std::optional<std::string>& path_env = std::nullopt);

}  // namespace orlim
