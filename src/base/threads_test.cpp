/*
 * Runs bodies on real threads to check their names, the waiting, a failed start and the trace a
 * throw leaves. Nobody can join a detached thread, so its test waits on a shared condition
 * instead.
 */
#include "base/threads.hpp"

#include <pthread.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace orlim {
namespace {

// Shared by the test and the thread's body through a shared_ptr, so it stays alive for whichever
// ends last, even when the wait times out.
struct Done {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::string name;

  void finish(std::string seen) {
    std::lock_guard lock(mu);
    name = std::move(seen);
    done = true;
    cv.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mu);
    // The predicate is tested before the first sleep, so a finish() that came earlier is not
    // missed. False means that 20 seconds passed without one.
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; });
  }
};

std::string own_thread_name() {
  // Linux allows thread names of 15 bytes and a NUL.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(Threads, ADetachedBodyRunsUnderItsName) {
  auto done = std::make_shared<Done>();
  ASSERT_TRUE(start_detached_thread([done] { done->finish(own_thread_name()); }, {.name = "orlim-probe"}).ok());
  ASSERT_TRUE(done->wait());
  EXPECT_EQ(done->name, "orlim-probe");
}

TEST(Threads, RunOnNewThreadReturnsWhenTheBodyHasEnded) {
  std::vector<int> seen;
  ASSERT_TRUE(run_on_new_thread([&] { seen.push_back(1); }, {.stack_bytes = 8 << 20}).ok());
  // No lock is needed: the join puts the body's write before this read.
  EXPECT_EQ(seen, std::vector<int>{1});
}

TEST(Threads, AThreadThatCannotBeMadeIsAnErrorAndItsBodyNeverRuns) {
  bool ran = false;
  // No address space holds a stack this large.
  const ThreadSettings huge{.stack_bytes = std::size_t{1} << 60};
  auto detached = start_detached_thread([&] { ran = true; }, huge);
  ASSERT_FALSE(detached.ok());
  // The text must end in the system's error number in brackets; which number it is stays open.
  EXPECT_TRUE(detached.error().ends_with(")")) << detached.error();
  EXPECT_NE(detached.error().find("(os error "), std::string::npos) << detached.error();
  EXPECT_FALSE(run_on_new_thread([&] { ran = true; }, huge).ok());
  EXPECT_FALSE(ran);
}

// A throw out of a body ends its thread only, with one line that names its kind.
TEST(Threads, AThrowEndsItsThreadAndIsLogged) {
  struct Row {
    const char* name;
    std::function<void()> body;
    std::string line;
  };
  // The key's name must not show up in its row's line, though the library's own message would
  // quote it. The last row throws an int, which no handler for std::exception would catch.
  const Row rows[] = {
      {"no memory", [] { throw std::bad_alloc(); }, "[orlim] thread worker failed: out of memory\n"},
      {"JSON type", [] { (void)nlohmann::json(1).get<std::string>(); },
       "[orlim] thread worker failed: a value of the wrong type\n"},
      {"JSON at() of a missing key", [] { (void)nlohmann::json::object().at("secret-key"); },
       "[orlim] thread worker failed: a missing or out-of-range value\n"},
      {"anything else", [] { throw 7; }, "[orlim] thread worker failed: an internal error\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ::testing::internal::CaptureStderr();
    // ok() tells only that the thread was started, so it holds although the body throws. The wait
    // also makes sure that the line is written before the capture is read.
    ASSERT_TRUE(run_on_new_thread(row.body, {.name = "worker"}).ok());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), row.line);
  }
}

}  // namespace
}  // namespace orlim
