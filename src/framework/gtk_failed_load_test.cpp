// A window whose first load fails shows the page it was given for that, and that page
// can call nothing: it writes the refusal into its title, where the test reads it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include <webkit2/webkit2.h>

#include "framework/app.hpp"
#include "framework/gtk_test_support.hpp"
#include "framework/runtime.hpp"

namespace orlim::fw {
namespace {

using testing::test_data_dir;

// Shown instead of the unreachable page: asks for a command and shows the answer.
const char* kFailedPage = R"html(<!doctype html><html><body><p>unreachable</p><script>
(async function () {
  let answer;
  try { answer = { ok: await window.__ORLIM_SHELL__.core.invoke("echo", { x: 1 }) }; }
  catch (e) { answer = { err: String(e) }; }
  answer.href = location.href;
  document.title = JSON.stringify(answer);
})();
</script></body></html>)html";

// A local port nobody listens on (and not one of the ports the engine refuses outright).
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

struct Seen {
  std::mutex mu;
  nlohmann::json report;
  std::vector<std::pair<std::string, LoadFailure>> failures;
  std::vector<std::string> queries;
};

TEST(GtkSmoke, FailedFirstLoadShowsAPageThatCanCallNothing) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  static Seen seen;
  AppConfig config;
  config.product_name = "Smoke";
  config.version = "1.0.0";
  config.identifier = "example.orlim.smoke";
  config.website_data_dir = test_data_dir();
  struct Cleanup {
    std::string dir;
    ~Cleanup() { std::filesystem::remove_all(dir); }
  } cleanup{config.website_data_dir};
  // Everything that reaches the access check is admitted: only the layer's own rule for
  // the failed page may refuse it.
  config.check_access = [](const AccessQuery& q) {
    std::lock_guard lock(seen.mu);
    seen.queries.push_back(q.command + " " + q.url);
    return true;
  };
  InvokeHandler handler = [&](Invocation& inv) -> bool {
    if (inv.command != "echo") return false;
    inv.responder.resolve(inv.payload.value);
    return true;
  };
  const std::string unreachable = "https://127.0.0.1:" + std::to_string(closed_port()) + "/start";
  SetupHook setup = [&](const AppHandle& app) -> Result<void> {
    WindowSettings settings;
    settings.label = "main";
    settings.external = true;
    settings.page = unreachable;
    settings.title = "Smoke";
    settings.failed_load_page = [](const std::string& uri, LoadFailure reason) {
      std::lock_guard lock(seen.mu);
      seen.failures.emplace_back(uri, reason);
      return std::string(kFailedPage);
    };
    auto made = app->create_window(settings);
    if (!made) return std::move(made).take_error();
    Window main = *made;
    std::thread([app, main] {
      for (int i = 0; i < 600; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        main->with_webview([app](WebKitWebView* view) {
          const char* title = webkit_web_view_get_title(view);
          if (!title || title[0] != '{') return;
          {
            std::lock_guard lock(seen.mu);
            seen.report = nlohmann::json::parse(title);
          }
          app->exit(7);
        });
      }
      app->exit(99);
    }).detach();
    return {};
  };

  int code = run_application(config, handler, setup);
  ASSERT_EQ(code, 7) << "the page never reported (99 = timed out)";

  std::lock_guard lock(seen.mu);
  ASSERT_EQ(seen.failures.size(), 1u);
  EXPECT_EQ(seen.failures[0].first, unreachable);
  EXPECT_EQ(seen.failures[0].second, LoadFailure::NoNetwork);
  EXPECT_EQ(seen.report["err"], "Command echo not allowed by ACL") << seen.report.dump();
  EXPECT_EQ(seen.report["href"], "about:blank");
  // The refused call never reached the access rules, which would have let it through.
  for (const auto& q : seen.queries) EXPECT_EQ(q.rfind("echo", 0), std::string::npos) << q;
}

}  // namespace
}  // namespace orlim::fw
