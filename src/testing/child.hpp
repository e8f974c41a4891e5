// Test-only: a body run in a forked child, for what must not touch the test program
// itself (another user, a mount namespace, a small limit of descriptors).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace orlim::testing {

// Runs body in a forked child after `enter` (which answers whether the child may go on;
// otherwise `refused` is the answer). Answers what body wrote.
inline std::string in_child(const std::function<bool()>& enter, const std::string& refused,
                            const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string out = enter() ? body() : refused;
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

}  // namespace orlim::testing
