// Jobs of one family that must not overlap and must answer in the order they came, run
// one at a time on the blocking pool so that the GTK thread never waits for them.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "base/result.hpp"

namespace orlim::commands {

class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
 public:
  static std::shared_ptr<SerialQueue> create();

  // Runs `job` after every job posted before it; returns at once. Fails, with `job`
  // dropped unrun, when the blocking pool can give it no thread.
  Result<void> post(std::function<void()> job);

 private:
  SerialQueue() = default;
  void drain();

  std::mutex mu_;
  std::deque<std::function<void()>> jobs_;
  bool draining_ = false;
};

}  // namespace orlim::commands
