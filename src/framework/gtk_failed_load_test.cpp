// A window whose first load fails (nothing listening, a certificate nobody trusts) shows
// the page it was given for that, and that page can call nothing: it writes the refusal
// into its title, where the test reads it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "base/process.hpp"
#include "framework/app.hpp"
#include "testing/files.hpp"
#include "framework/runtime.hpp"

namespace orlim::fw {
namespace {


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
  // The port is left at zero, so bind lets the kernel pick a free one and getsockname reads it
  // back into addr.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  // The socket is already closed here, which lets UntrustedServer have its own server listen on
  // the same number.
  return ntohs(addr.sin_port);
}

// One connection attempt, dropped at once: true means that something is listening on the loopback
// port.
bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// An HTTPS server whose certificate nobody trusts: made here, self-signed.
struct UntrustedServer {
  // Declared before dir, which is initialized from it. It is destroyed after the destructor body,
  // so the server is signalled before the folder goes.
  orlim::testing::ScratchDir scratch{"orlim-fw-test"};
  std::string dir = scratch.path();
  int port = closed_port();
  pid_t pid = -1;
  UntrustedServer() {
    const std::string key = dir + "/key.pem", cert = dir + "/cert.pem";
    // "-nodes" leaves the key without a passphrase, so the server can start with nobody there to
    // type one.
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " + key +
                             " -out " + cert + " >/dev/null 2>&1";
    // On this and the next early return pid stays -1, which the test turns into a failure with its
    // own message.
    if (std::system(make.c_str()) != 0) return;
    auto started = spawn_detached(Command{.argv = {"openssl", "s_server", "-quiet", "-www", "-accept",
                                                   "127.0.0.1:" + std::to_string(port), "-cert", cert, "-key", key},
                                          .out = Stdio::Null, .err = Stdio::Null});
    if (!started) return;
    pid = *started;
    // Waits for the server to accept, with up to 100 pauses of 50 ms, about 5 s. A load sent
    // sooner could find the port closed and fail as NoNetwork, not CertificateRefused.
    for (int i = 0; i < 100 && !accepts(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~UntrustedServer() {
    // The check matters: kill with -1 would signal all the processes this user may signal.
    if (pid > 0) ::kill(pid, SIGTERM);
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port) + "/start"; }
};

// Failures are kept as a list for each label, so a callback that ran twice would be noticed and
// not overwritten.
struct Seen {
  std::mutex mu;
  std::map<std::string, nlohmann::json> reports;  // by window label
  std::map<std::string, std::vector<std::pair<std::string, LoadFailure>>> failures;
  std::vector<std::string> queries;
};

TEST(GtkSmoke, FailedFirstLoadShowsAPageThatCanCallNothing) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  // Static, because the detached polling thread and the callbacks it hands out may still be about
  // when the test body ends.
  static Seen seen;
  AppConfig config;
  config.product_name = "Smoke";
  config.version = "1.0.0";
  config.identifier = "example.orlim.smoke";
  const orlim::testing::ScratchDir data_dir("orlim-fw-test");
  config.website_data_dir = data_dir.path();
  // Everything that reaches the access check is admitted: only the layer's own rule for
  // the failed page may refuse it.
  config.check_access = [](const AccessQuery& q) {
    std::lock_guard lock(seen.mu);
    // The command comes first in the text, so the last check can look for "echo" at position 0.
    seen.queries.push_back(q.command + " " + q.url);
    return true;
  };
  InvokeHandler handler = [&](Invocation& inv) -> bool {
    if (inv.command != "echo") return false;
    // Were the call let through, the page would get its payload back and write "ok" into the title
    // where the test expects "err".
    inv.responder.resolve(inv.payload.value);
    return true;
  };
  // Lives until the test body ends, so the server stays up for the whole run.
  const UntrustedServer untrusted;
  ASSERT_GT(untrusted.pid, 0) << "openssl could not start a test server";
  // One window for each way of failing: a refused connection must give NoNetwork, and a
  // self-signed certificate CertificateRefused.
  const struct Row {
    const char* label;
    std::string page;
    LoadFailure reason;
  } rows[] = {
      {"main", "https://127.0.0.1:" + std::to_string(closed_port()) + "/start", LoadFailure::NoNetwork},
      {"untrusted", untrusted.url(), LoadFailure::CertificateRefused},
  };
  SetupHook setup = [&](const AppHandle& app) -> Result<void> {
    std::vector<Window> windows;
    for (const auto& row : rows) {
      WindowSettings settings;
      settings.label = row.label;
      settings.external = true;
      settings.page = row.page;
      settings.title = "Smoke";
      // The callback owns a copy of the label and notes the address and reason before it returns
      // the page to show.
      settings.failed_load_page = [label = std::string(row.label)](const std::string& uri, LoadFailure reason) {
        std::lock_guard lock(seen.mu);
        seen.failures[label].emplace_back(uri, reason);
        return std::string(kFailedPage);
      };
      auto made = app->create_window(settings);
      if (!made) return std::move(made).take_error();
      windows.push_back(*made);
    }
    std::thread([app, windows] {
      // 600 rounds of 100 ms make a limit of about a minute, after which the run ends with 99.
      for (int i = 0; i < 600; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (const auto& window : windows) {
          window->with_webview([app, label = window->label(), total = windows.size()](WebKitWebView* view) {
            const char* title = webkit_web_view_get_title(view);
            // The title may be null or still the plain "Smoke"; only the failed page writes JSON,
            // which starts with a brace.
            if (!title || title[0] != '{') return;
            std::lock_guard lock(seen.mu);
            // Later rounds overwrite the entry for the same label, so the size counts windows that
            // have reported, and the run ends once both have.
            seen.reports[label] = nlohmann::json::parse(title);
            if (seen.reports.size() == total) app->exit(7);
          });
        }
      }
      app->exit(99);
    }).detach();
    return {};
  };

  int code = run_application(config, handler, setup);
  ASSERT_EQ(code, 7) << "the pages never reported (99 = timed out)";

  std::lock_guard lock(seen.mu);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // Exactly one call for each window; the assertion also guards the [0] below.
    ASSERT_EQ(seen.failures[row.label].size(), 1u);
    EXPECT_EQ(seen.failures[row.label][0].first, row.page);
    EXPECT_EQ(seen.failures[row.label][0].second, row.reason);
    // A page that was answered has no "err"; the lookup then yields JSON null, so the comparison
    // fails and the dump shows what came instead.
    EXPECT_EQ(seen.reports[row.label]["err"], "Command echo not allowed by ACL") << seen.reports[row.label].dump();
    // The page in place of the failed one must not run under the address that could not be loaded.
    EXPECT_EQ(seen.reports[row.label]["href"], "about:blank");
  }
  // The refused call never reached the access rules, which would have let it through.
  for (const auto& q : seen.queries) EXPECT_EQ(q.rfind("echo", 0), std::string::npos) << q;
}

}  // namespace
}  // namespace orlim::fw
