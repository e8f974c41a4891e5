// The one runner for outside programs: posix_spawn with an argument list (no shell),
// descriptors 3 and up closed, signal mask and dispositions reset in the child, the exact
// pid waited for, and stdout/stderr drained together.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"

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

struct Captured {
  ExitStatus status{};
  std::string out{};
  std::string err{};
};

// Output sent to Stdio::Pipe is read and dropped.
Result<ExitStatus> run_and_wait(const Command& cmd);
// stdout and stderr are always piped here, whatever cmd.out and cmd.err say.
Result<Captured> run_capture(const Command& cmd);
// A waiting thread reaps the child; Stdio::Pipe counts as Stdio::Null.
Result<pid_t> spawn_detached(const Command& cmd);

// A parent may hand down SIGCHLD ignored (the kernel then reaps every child and waitpid
// answers ECHILD) or blocked. Puts it back to the default and unblocks it; call it first
// in main, before any thread exists, so that every later thread inherits the mask.
void reset_inherited_signals();

// The first executable regular file called name on the search path (path_env, else
// PATH, else "/bin:/usr/bin"). A name holding "/" is answered as is when executable.
std::optional<std::string> find_in_path(const std::string& name,
                                        const std::optional<std::string>& path_env = std::nullopt);

}  // namespace orlim
