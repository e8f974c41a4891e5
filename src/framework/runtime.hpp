// Async runtime: detached tasks on a worker pool, blocking work on a separate, growing pool.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "base/result.hpp"

namespace orlim::fw {

class Runtime {
 public:
  // The process-wide runtime, started on first use.
  static Runtime& get();

  // Runs `task` on a worker thread; nobody waits for it. Fails, with `task` dropped
  // unrun, only when the pool has no thread and cannot make one.
  Result<void> spawn(std::function<void()> task);

  // Runs `work` on the blocking pool and waits for it from the caller's thread.
  // Fails with the join error when the work ends abnormally (a throw, logged by its kind),
  // or when no thread can take it.
  template <class T>
  Result<T> run_blocking(std::function<T()> work) {
    std::optional<T> out;
    auto joined = run_blocking_void([&] { out.emplace(work()); });
    if (!joined) return std::move(joined).take_error();
    return std::move(*out);
  }
  Result<void> run_blocking_void(std::function<void()> work);

  // Runs `work` on the blocking pool; nobody waits for it. Fails as `spawn` does.
  Result<void> spawn_blocking(std::function<void()> work);

  struct Impl;

 private:
  Runtime();
  std::unique_ptr<Impl> impl_;
};

}  // namespace orlim::fw
