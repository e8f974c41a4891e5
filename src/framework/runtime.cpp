#include "framework/runtime.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "base/threads.hpp"
#include "base/thrown.hpp"

namespace orlim::fw {
namespace {

// Grows by one thread whenever no thread is idle, and idle threads leave after a while.
// Both pools are of this kind: a blocking item may hold its thread for minutes (a pkexec
// prompt), and a task waiting for such an item holds a worker meanwhile, so a fixed set
// of workers could be used up by waiting tasks while window requests queue behind them.
class GrowingPool {
 public:
  // Fails, with `task` dropped unrun, only when no thread of the pool is there to take it.
  Result<void> push(std::function<void()> task) {
    std::function<void()> refused;  // let go after the lock
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(task));
    if (idle_ >= queue_.size()) {
      cv_.notify_one();
      return {};
    }
    // Started under the lock: the new thread waits for it, and a failed start can take
    // back exactly this task.
    ++threads_;
    auto started = start_detached_thread([this] { loop(); });
    if (started) return {};
    --threads_;
    // The busy threads take it when they are done.
    if (threads_ != 0) return {};
    refused = std::move(queue_.back());
    queue_.pop_back();
    return started;
  }

 private:
  void loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (queue_.empty()) {
        ++idle_;
        bool woke = cv_.wait_for(lock, std::chrono::seconds(10), [&] { return !queue_.empty(); });
        --idle_;
        if (!woke) {
          --threads_;
          return;
        }
      }
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      // A command answers its own throw in its frame; any other task's ends here, and
      // the thread goes on to the next.
      try {
        task();
      } catch (...) {
        log_thrown("pooled task", "", thrown_kind());
      }
      task = nullptr;  // what it held goes before the lock is taken again
      lock.lock();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  size_t idle_ = 0;
  size_t threads_ = 0;
};

}  // namespace

struct Runtime::Impl {
  GrowingPool workers;
  GrowingPool blocking;
};

Runtime::Runtime() : impl_(std::make_unique<Impl>()) {}

Runtime& Runtime::get() {
  static Runtime* rt = new Runtime();  // never destroyed: detached threads use it to the end
  return *rt;
}

Result<void> Runtime::spawn(std::function<void()> task) { return impl_->workers.push(std::move(task)); }

Result<void> Runtime::spawn_blocking(std::function<void()> work) { return impl_->blocking.push(std::move(work)); }

Result<void> Runtime::run_blocking_void(std::function<void()> work) {
  struct Done {
    std::mutex mu;
    std::condition_variable cv;
    bool finished = false;
    std::string failure;
    bool failed = false;
  };
  auto done = std::make_shared<Done>();
  auto pushed = impl_->blocking.push([done, work = std::move(work)] {
    std::string failure;
    bool failed = false;
    try {
      work();
    } catch (...) {
      const char* kind = thrown_kind();
      log_thrown("blocking task", "", kind);
      failed = true;
      failure = std::string("blocking task failed: ") + kind;
    }
    std::lock_guard lock(done->mu);
    done->finished = true;
    done->failed = failed;
    done->failure = std::move(failure);
    done->cv.notify_all();
  });
  if (!pushed) return pushed;
  std::unique_lock lock(done->mu);
  done->cv.wait(lock, [&] { return done->finished; });
  if (done->failed) return Error{done->failure};
  return {};
}

}  // namespace orlim::fw
