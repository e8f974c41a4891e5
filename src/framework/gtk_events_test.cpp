// Events to a real page: the delivery hook runs only once the page's listeners have run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "framework/app.hpp"
#include "framework/window.hpp"
#include "testing/files.hpp"
#include "framework/runtime.hpp"

namespace orlim::fw {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The "slow" listener spins for 150 ms, so a hook that ran too early would show up as a short
// wait. Both listeners are in place before "ready" is sent, because that command starts the
// events; "done" makes the page report the numbers it collected.
const char* kListeningPage = R"html(<!doctype html><html><body><script>
const S = window.__ORLIM_SHELL__;
const got = [];
async function run() {
  await S.event.listen("slow", (e) => {
    const until = Date.now() + 150;
    while (Date.now() < until) {}
    got.push(e.payload.n);
  });
  await S.event.listen("done", () => S.core.invoke("report", { got }));
  await S.core.invoke("ready");
}
window.addEventListener("load", run);
</script></body></html>)html";

// Filled by the handler and its spawned task, then read by the test body, with mu guarding the
// other fields.
struct Seen {
  std::mutex mu;
  std::vector<long> waited_ms;  // emit to hook, per event
  bool unheard_delivered = false;
  nlohmann::json report;
};

// An application that serves `page` as its index and lets the main window call anything.
AppConfig one_page_app(const char* name, const char* identifier, const char* page, const std::string& data_dir) {
  AppConfig config;
  config.product_name = name;
  config.identifier = identifier;
  config.website_data_dir = data_dir;
  config.check_access = [](const AccessQuery& q) { return q.label == "main"; };
  config.asset = [page](const std::string& path) -> std::optional<Asset> {
    // Any other path has no asset, so the page script is all that runs.
    if (path != "/index.html") return std::nullopt;
    const std::string text = page;
    return Asset{{text.begin(), text.end()}, "text/html"};
  };
  return config;
}

// The main window with the test page; the run ends with 99 after a minute.
Result<void> one_window_for_a_minute(const AppHandle& app) {
  WindowSettings settings;
  settings.label = "main";
  settings.page = "index.html";
  settings.width = 300;
  settings.height = 200;
  auto made = app->create_window(settings);
  if (!made) return std::move(made).take_error();
  // Detached, so a run that ends early does not wait out the minute. The thread holds its own copy
  // of the handle.
  std::thread([app] {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    app->exit(99);
  }).detach();
  return {};
}

TEST(GtkSmoke, DeliveryHookWaitsForThePageListeners) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  // Static, so it outlives the test body for any task still running, and the lambdas can use it
  // without a capture.
  static Seen seen;
  const orlim::testing::ScratchDir data_dir("orlim-fw-test");
  const AppConfig config = one_page_app("Events", "example.orlim.events", kListeningPage, data_dir.path());

  InvokeHandler handler = [&](Invocation& inv) -> bool {
    if (inv.command == "ready") {
      // The task below outlives this call, so it takes a copy of the handle instead of the
      // reference to inv.
      auto app = inv.app;
      inv.responder.resolve(nullptr);
      (void)Runtime::get().spawn([app] {
        // One event at a time: the task blocks until the hook fires, so each wait covers a single
        // run of the listener, at least 150 ms.
        for (int n = 1; n <= 3; ++n) {
          std::promise<void> taken;
          const auto start = steady_clock::now();
          auto sent = app->emit_delivered("slow", {{"n", n}}, [&taken] { taken.set_value(); });
          // After a failed send the hook never runs and waiting would hang. Giving up here leaves
          // "done" unsent, and the run ends with 99.
          if (!sent) return;
          taken.get_future().wait();
          std::lock_guard lock(seen.mu);
          seen.waited_ms.push_back(
              std::chrono::duration_cast<milliseconds>(steady_clock::now() - start).count());
        }
        std::promise<void> unheard;
        // No page listens for this name, yet the hook must still run, or the wait below would
        // never end and "done" would not be sent.
        if (app->emit_delivered("nobody-listens", nlohmann::json::object(), [&unheard] { unheard.set_value(); })) {
          unheard.get_future().wait();
          std::lock_guard lock(seen.mu);
          seen.unheard_delivered = true;
        }
        (void)app->emit("done", nullptr);
      });
    } else if (inv.command == "report") {
      {
        // The inner block releases the mutex before the answer and the exit.
        std::lock_guard lock(seen.mu);
        seen.report = inv.payload.value;
      }
      inv.responder.resolve(nullptr);
      // 7 marks a run in which the page reported, as distinct from the 99 of the timeout.
      inv.app->exit(7);
    } else {
      return false;
    }
    return true;
  };
  const SetupHook setup = one_window_for_a_minute;

  // Blocks until exit is called, so the checks below see the finished report.
  ASSERT_EQ(run_application(config, handler, setup), 7) << "the page never reported (99 = timed out)";
  std::lock_guard lock(seen.mu);
  EXPECT_EQ(seen.report["got"], nlohmann::json::array({1, 2, 3}));
  ASSERT_EQ(seen.waited_ms.size(), 3u);
  // The page spins for 150 ms by its own clock; 10 ms of slack allows for the difference between
  // that clock and steady_clock.
  for (long ms : seen.waited_ms) EXPECT_GE(ms, 140) << "the hook ran before the listener had finished";
  EXPECT_TRUE(seen.unheard_delivered) << "an event nobody listens to counts as delivered";
}

// Each round logs both the answer and the event before the next begins, so one round cannot blur
// another. The wait for the event polls the log every 5 ms and starts before "ask" is sent, so an
// event that overtakes its answer is logged in that wrong order and not lost.
const char* kOrderPage = R"html(<!doctype html><html><body><script>
const S = window.__ORLIM_SHELL__;
const order = [];
async function run() {
  await S.event.listen("told", (e) => order.push("event " + e.payload.n));
  for (let n = 1; n <= 40; n++) {
    const told = new Promise((resolve) => {
      const id = setInterval(() => {
        if (order.includes("event " + n)) { clearInterval(id); resolve(); }
      }, 5);
    });
    await S.core.invoke("ask", { n }).then(() => order.push("answer " + n));
    await told;
  }
  await S.core.invoke("report", { order });
}
window.addEventListener("load", run);
</script></body></html>)html";

TEST(GtkSmoke, AnEventSentAfterTheAnswerRunsAfterIt) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  static nlohmann::json report;
  const orlim::testing::ScratchDir data_dir("orlim-fw-test");
  const AppConfig config = one_page_app("Order", "example.orlim.order", kOrderPage, data_dir.path());
  InvokeHandler handler = [&](Invocation& inv) -> bool {
    if (inv.command == "ask") {
      // Copied out of the payload, as the lambda below keeps its own n and app for when it runs.
      const auto n = inv.payload.value.at("n");
      auto app = inv.app;
      // The answer must go out before the emit is arranged, since that order is what the test
      // checks.
      inv.responder.resolve(nullptr);
      // Sent right after the answer, as a session's last events follow a kill.
      after_page_took_answers(inv.window, [app, n] { (void)app->emit("told", {{"n", n}}); });
    } else if (inv.command == "report") {
      report = inv.payload.value;
      inv.responder.resolve(nullptr);
      inv.app->exit(7);
    } else {
      return false;
    }
    return true;
  };
  const SetupHook setup = one_window_for_a_minute;

  ASSERT_EQ(run_application(config, handler, setup), 7) << "the page never reported (99 = timed out)";
  nlohmann::json expected = nlohmann::json::array();
  // Strict alternation over 80 entries: "answer 1", "event 1", "answer 2" and so on. A single
  // event ahead of its answer breaks the equality.
  for (int n = 1; n <= 40; ++n) {
    expected.push_back("answer " + std::to_string(n));
    expected.push_back("event " + std::to_string(n));
  }
  EXPECT_EQ(report["order"], expected);
}

}  // namespace
}  // namespace orlim::fw
