#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "framework/runtime.hpp"
#include "framework/state_registry.hpp"

namespace orlim::fw {
namespace {

TEST(Runtime, BlockingWorkAnswersItsValueOrTheJoinFailure) {
  auto& rt = Runtime::get();
  auto v = rt.run_blocking<int>([] { return 41 + 1; });
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(*v, 42);

  // The throw's own text may quote what the work read: only its kind is told.
  auto thrown = rt.run_blocking<int>([]() -> int { throw std::runtime_error("disk gone"); });
  ASSERT_FALSE(thrown.ok());
  EXPECT_EQ(thrown.error(), "blocking task failed: an internal error");

  auto odd = rt.run_blocking_void([] { throw 5; });
  EXPECT_FALSE(odd.ok());
}

// Raised when the last copy of the task that holds it is let go.
struct Flag {
  std::mutex mu;
  std::condition_variable cv;
  bool raised = false;
  void raise() {
    std::lock_guard lock(mu);
    raised = true;
    cv.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return raised; });
  }
};
struct RaiseWhenDropped {
  std::shared_ptr<Flag> flag;
  ~RaiseWhenDropped() { flag->raise(); }
};

// A pooled task that throws, on either pool, ends neither the process nor the pool: the
// throw is logged by its kind and the next task runs.
TEST(Runtime, AThrowingTaskLeavesThePoolsWorking) {
  auto& rt = Runtime::get();
  for (const bool blocking : {false, true}) {
    SCOPED_TRACE(blocking ? "blocking pool" : "worker pool");
    auto push = [&](std::function<void()> task) { return blocking ? rt.spawn_blocking(task) : rt.spawn(task); };
    auto thrown = std::make_shared<Flag>();
    auto later = std::make_shared<Flag>();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(push([held = std::shared_ptr<RaiseWhenDropped>(new RaiseWhenDropped{thrown})] {
                  throw std::bad_alloc();
                }).ok());
    // Let go after its line was written.
    EXPECT_TRUE(thrown->wait());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[orlim] pooled task failed: out of memory\n");
    ASSERT_TRUE(push([later] { later->raise(); }).ok());
    EXPECT_TRUE(later->wait());
  }
}

// A prompt may hold a blocking thread for minutes: others must still get a thread.
TEST(Runtime, BlockingPoolGrowsPastHeldThreads) {
  auto& rt = Runtime::get();
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  const int held = static_cast<int>(std::thread::hardware_concurrency()) + 4;
  std::atomic<int> started{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < held; ++i) {
    waiters.emplace_back([&] {
      auto r = rt.run_blocking_void([&] {
        ++started;
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return release; });
      });
      EXPECT_TRUE(r.ok());
    });
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (started < held && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(started.load(), held);
  auto quick = rt.run_blocking<int>([] { return 1; });
  EXPECT_TRUE(quick.ok());
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  for (auto& t : waiters) t.join();
}

// Tasks that wait for held blocking work (installs behind a prompt) must not keep a later
// task (a window request) from running.
TEST(Runtime, TasksWaitingForBlockingWorkLeaveRoomForOthers) {
  auto& rt = Runtime::get();
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  bool later_ran = false;
  const int waiting = static_cast<int>(std::thread::hardware_concurrency()) + 4;
  std::atomic<int> finished{0};
  for (int i = 0; i < waiting; ++i) {
    ASSERT_TRUE(rt.spawn([&] {
      (void)rt.run_blocking_void([&] {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return release; });
      });
      ++finished;
    }).ok());
  }
  ASSERT_TRUE(rt.spawn([&] {
    std::lock_guard lock(mu);
    later_ran = true;
    cv.notify_all();
  }).ok());
  {
    std::unique_lock lock(mu);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return later_ran; }));
    release = true;
  }
  cv.notify_all();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (finished < waiting && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(finished.load(), waiting);
}

TEST(Runtime, SpawnedTasksRunDetached) {
  std::mutex mu;
  std::condition_variable cv;
  int done = 0;
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(Runtime::get().spawn([&] {
      std::lock_guard lock(mu);
      ++done;
      cv.notify_all();
    }).ok());
  }
  std::unique_lock lock(mu);
  EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done == 50; }));
}

struct SlotA {
  int n = 0;
};
struct SlotB {
  int n = 0;
};

TEST(StateRegistry, FirstRegistrationOfATypeWins) {
  StateRegistry reg;
  EXPECT_EQ(reg.get<SlotA>(), nullptr);
  EXPECT_TRUE(reg.manage(std::make_shared<SlotA>(SlotA{1})));
  EXPECT_FALSE(reg.manage(std::make_shared<SlotA>(SlotA{2})));
  EXPECT_TRUE(reg.manage(std::make_shared<SlotB>(SlotB{3})));
  EXPECT_EQ(reg.get<SlotA>()->n, 1);
  EXPECT_EQ(reg.get<SlotB>()->n, 3);
}

}  // namespace
}  // namespace orlim::fw
