/*
 * Exercises the signed-out check against a fake window and marker files in a temporary directory.
 * The table covers single checks; later tests cover repetition, the polling loop, the focus hook
 * and the installed pair of triggers. The fake records its calls in order, so each test can
 * compare what was done to the window, the stored marker value and the text on stderr. Tests that
 * go through the process's own sign-in directory redirect it with ORLIM_SIGNIN_DIR.
 */
#include "signin/signout_watch.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/fakes.hpp"
#include "shared-signin/src/signin_start.hpp"
#include "shared-signin/tests/signin_test_support.hpp"

namespace orlim::signin {
namespace {

using fw::testing::FakeWindow;
using ::orlim::signin::testing::TempDir;
using ::orlim::signin::testing::write_text_file;

// The whole stderr text of one reset, with prefix and newline, because the tests compare captured
// output exactly.
constexpr const char* kLogLine =
    "[orlim-signin] signed out elsewhere: clearing this app's cookies and showing the sign-in wall\n";
constexpr const char* kStart = "https://app.orlim.example/app/remote-sensing?standalone=1&sv=1.0.1.52";

// One check: the state before it, then the result, window calls, stored value and log count
// expected after it. The rows are positional, so a new field in the middle shifts every row.
struct CheckRow {
  const char* name;
  // Seeds the atomic, standing for the newest marker already acted on.
  std::int64_t last_before;
  std::optional<std::string> marker;  // file text; none: no marker file
  std::string start_url;
  bool alive = true;
  std::optional<std::string> committed = std::string(kStart);  // none: a load is under way
  bool navigate_fails = false;
  bool expect_result;
  // Compared as a whole and in order; an empty list means the window must not be touched by a
  // recorded call.
  std::vector<std::string> expect_ops;
  std::int64_t expect_last;
  int expect_log_lines;
};

// Rows differ in how the marker compares with the stored value, in the start address and in the
// window's state. For example, stored 500 with marker 501 gives a clear, a navigation, stored
// value 501 and one log line. Stored -5 with no marker file also resets, since a missing file
// reads as 0 and 0 is greater than -5.
TEST(CheckSignedOutElsewhere, Table) {
  const std::string reset_start = std::string("navigate ") + kStart;
  const std::vector<CheckRow> rows = {
      {"no marker reads 0, never newer than 0", 0, std::nullopt, kStart, true, kStart, false, true, {}, 0, 0},
      {"marker equal to the last one seen", 500, "500", kStart, true, kStart, false, true, {}, 500, 0},
      {"newer marker clears, then reloads the start address", 500, "501", kStart, true, kStart, false, true,
       {"clear_website_data", reset_start}, 501, 1},
      {"older marker never lowers the value", 900, "700", kStart, true, kStart, false, true, {}, 900, 0},
      {"negative value seen at start, marker deleted since", -5, std::nullopt, kStart, true, kStart, false, true,
       {"clear_website_data", reset_start}, 0, 1},
      {"unreadable marker counts as 0", 0, "not a number", kStart, true, kStart, false, true, {}, 0, 0},
      {"start address other than the panel is where the reset goes", 1, "2", "https://app.orlim.example/other?x=1",
       true, kStart, false, true, {"clear_website_data", "navigate https://app.orlim.example/other?x=1"}, 2, 1},
      {"start address that does not parse: cleared, not reloaded", 1, "2", "https://exa mple.test/", true, kStart,
       false, true, {"clear_website_data"}, 2, 1},
      {"window gone: false", 0, std::nullopt, kStart, false, std::nullopt, false, false, {}, 0, 0},
      {"window gone when a marker is newer: the navigation fails", 1, "2", kStart, false, std::nullopt, false, false,
       {"clear_website_data", reset_start}, 2, 1},
      {"alive while a load is under way (no committed address) is still there", 0, std::nullopt, kStart, true,
       std::nullopt, false, true, {}, 0, 0},
      {"reset during a load that has not committed", 3, "4", kStart, true, std::nullopt, false, true,
       {"clear_website_data", reset_start}, 4, 1},
      {"navigation not handed over: false", 1, "2", kStart, true, kStart, true, false,
       {"clear_website_data", reset_start}, 2, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Directory, window and atomic are new for each row, so no marker or recorded call carries
    // over.
    TempDir dir;
    // With no marker text the file is not created at all, which is a different case from a file
    // that cannot be read as a number.
    if (row.marker) write_text_file(dir.sub("signed-out-at"), *row.marker);
    auto window = std::make_shared<FakeWindow>("main", row.committed);
    window->alive = row.alive;
    // The fake still records a navigation that it fails, which is why that row expects the call in
    // its list and false as the result.
    if (row.navigate_fails) window->failing.insert("navigate");
    std::atomic<std::int64_t> last_signed_out_at{row.last_before};

    ::testing::internal::CaptureStderr();
    const bool result = check_signed_out_elsewhere(window, row.start_url, dir.path(), last_signed_out_at);
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(result, row.expect_result);
    EXPECT_EQ(window->ops, row.expect_ops);
    EXPECT_EQ(last_signed_out_at.load(), row.expect_last);
    // With a count of 0 this stays empty, so even one unexpected line on stderr fails the row.
    std::string expected_log;
    for (int i = 0; i < row.expect_log_lines; ++i) expected_log += kLogLine;
    EXPECT_EQ(err, expected_log);
  }
}

// The first check moves the stored value from 1 to 1700000000000. The second finds the marker
// equal, not newer, so the window sees one clear and one navigation in total. The marker text ends
// in a newline, which must not spoil its reading.
TEST(CheckSignedOutElsewhere, OneMarkerResetsOncePerTrigger) {
  TempDir dir;
  write_text_file(dir.sub("signed-out-at"), "1700000000000\n");
  auto window = std::make_shared<FakeWindow>("main", kStart);
  std::atomic<std::int64_t> last_signed_out_at{1};
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(check_signed_out_elsewhere(window, kStart, dir.path(), last_signed_out_at));
  EXPECT_TRUE(check_signed_out_elsewhere(window, kStart, dir.path(), last_signed_out_at));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(window->ops, (std::vector<std::string>{"clear_website_data", std::string("navigate ") + kStart}));
}

TEST(SignoutWatchLoop, RunsUntilTheWindowIsGone) {
  TempDir dir;
  auto window = std::make_shared<FakeWindow>("main", kStart);
  std::atomic<std::int64_t> last_signed_out_at{0};
  // Counts calls of the directory source, which the loop makes once per round, so the test can
  // tell that rounds are passing.
  std::atomic<int> checks{0};
  std::atomic<bool> ended{false};
  ::testing::internal::CaptureStderr();
  // The thread uses this test's locals by reference, so it must be joined before they go out of
  // scope.
  std::thread loop([&] {
    signout_watch_loop(window, kStart, std::chrono::milliseconds(20), [&] {
      ++checks;
      return dir.path();
    }, last_signed_out_at);
    ended = true;
  });
  while (checks < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Rounds without a marker must leave the loop running.
  EXPECT_FALSE(ended);
  write_text_file(dir.sub("signed-out-at"), "42");
  // Limits the wait for the reset to five seconds, so a reset that never comes fails an assertion
  // below instead of waiting here forever.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (window->ops.size() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // A successful reset does not end the watch either; only the window's end, set next, does that.
  EXPECT_FALSE(ended);
  window->alive = false;
  loop.join();
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ended);
  EXPECT_EQ(last_signed_out_at.load(), 42);
  // Stops the test before the two index reads below if the calls were not recorded.
  ASSERT_GE(window->ops.size(), 2u);
  EXPECT_EQ(window->ops[0], "clear_website_data");
  EXPECT_EQ(window->ops[1], std::string("navigate ") + kStart);
}

// The window is gone from the start, so the first check ends the loop. An elapsed time of at least
// 150 ms then shows that the sleep comes before that check.
TEST(SignoutWatchLoop, FirstCheckComesAfterOnePeriod) {
  TempDir dir;
  auto window = std::make_shared<FakeWindow>("main", kStart);
  window->alive = false;
  const auto t0 = std::chrono::steady_clock::now();
  std::atomic<std::int64_t> last_signed_out_at{0};
  signout_watch_loop(window, kStart, std::chrono::milliseconds(150), [&] { return dir.path(); }, last_signed_out_at);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(150));
}

// The hook takes no directory argument, so the environment variable leads it to this test's
// marker. Marker 77 is newer than the stored 10 throughout, which means that only the kind of
// event can hold the reset back.
TEST(SigninFocusHook, OnlyAGainOfFocusChecks) {
  TempDir dir;
  write_text_file(dir.sub("signed-out-at"), "77");
  ::setenv("ORLIM_SIGNIN_DIR", dir.path().c_str(), 1);
  auto window = std::make_shared<FakeWindow>("main", kStart);
  std::atomic<std::int64_t> last_signed_out_at{10};
  ::testing::internal::CaptureStderr();
  signin_focus_hook(window, kStart, fw::WindowEvent::FocusLost, last_signed_out_at);
  signin_focus_hook(window, kStart, fw::WindowEvent::Destroyed, last_signed_out_at);
  // Losing focus and being destroyed leave both the window and the stored value alone, so the
  // marker is still pending for the next event.
  EXPECT_TRUE(window->ops.empty());
  EXPECT_EQ(last_signed_out_at.load(), 10);
  signin_focus_hook(window, kStart, fw::WindowEvent::FocusGained, last_signed_out_at);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ::unsetenv("ORLIM_SIGNIN_DIR");
  EXPECT_EQ(window->ops, (std::vector<std::string>{"clear_website_data", std::string("navigate ") + kStart}));
  EXPECT_EQ(last_signed_out_at.load(), 77);
  EXPECT_EQ(err, kLogLine);
}

// Checks both triggers as installed, then that the thread lets go of its window handle after the
// window has gone.
TEST(InstallSignoutWatchers, HookOnTheWindowAndAThreadThatEndsWithIt) {
  TempDir dir;
  ::setenv("ORLIM_SIGNIN_DIR", dir.path().c_str(), 1);
  auto window = std::make_shared<FakeWindow>("main", kStart);
  // Outlives the detached watcher thread.
  static std::atomic<std::int64_t> last_signed_out_at{0};
  ASSERT_TRUE(install_signout_watchers(window, kStart, last_signed_out_at).ok());
  // Installing only registers the listener; the thread is still in its first sleep of 1.5 s.
  EXPECT_EQ(window->ops, std::vector<std::string>{"on_event"});
  ASSERT_EQ(window->listeners.size(), 1u);
  write_text_file(dir.sub("signed-out-at"), "5");
  ::testing::internal::CaptureStderr();
  // Fired well inside that first sleep, so the reset comes from the hook. It raises the stored
  // value to 5, and the thread's later check finds nothing newer.
  window->fire(fw::WindowEvent::FocusGained);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, kLogLine);
  EXPECT_EQ(window->ops,
            (std::vector<std::string>{"on_event", "clear_website_data", std::string("navigate ") + kStart}));
  // The thread's handle is released once it sees the window gone (first check at 1.5 s).
  window->alive = false;
  // The listener holds a copy of the window handle, which would keep the use count above 1
  // whatever the thread did.
  window->listeners.clear();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (window.use_count() > 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // A count of 1 leaves just this test's own handle, so the thread has dropped its copies.
  EXPECT_EQ(window.use_count(), 1);
  ::unsetenv("ORLIM_SIGNIN_DIR");
}

}  // namespace
}  // namespace orlim::signin
