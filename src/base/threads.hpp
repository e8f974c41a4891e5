// The one way this process starts a thread. Nothing here throws: a thread that cannot be
// made is an error its caller answers, and a throw out of a thread's body is logged and
// ends that thread only.
#pragma once

#include <cstddef>
#include <functional>

#include "base/result.hpp"

namespace orlim {

struct ThreadSettings {
  // Shown in the system's thread list (at most 15 bytes); none: the starting thread's.
  const char* name = nullptr;
  // Zero: the system's default.
  std::size_t stack_bytes = 0;
};

// Runs `body` on a new thread that nobody joins. Fails with the system's text when no
// thread can be made; `body` is then dropped without running.
Result<void> start_detached_thread(std::function<void()> body, ThreadSettings settings = {});

// Runs `body` on a new thread and waits for it to end.
Result<void> run_on_new_thread(std::function<void()> body, ThreadSettings settings = {});

}  // namespace orlim
