// A real window and web view: a page calls commands over the real IPC and reports back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "framework/app.hpp"
#include "framework/runtime.hpp"

namespace orlim::fw {
namespace {

const char* kPage = R"html(<!doctype html><html><body><script>
const S = window.__ORLIM_SHELL__;
const out = { init: window.__TEST_INIT__ };
async function settle(p) { try { return { ok: await p }; } catch (e) { return { err: e }; } }
async function run() {
  out.echo = await settle(S.core.invoke("echo", { x: 1, s: "\u0633" }));
  out.fails = await settle(S.core.invoke("fails"));
  out.denied = await settle(S.core.invoke("denied"));
  out.unknown = await settle(S.core.invoke("unknown"));
  out.tray = await settle(S.core.invoke("plugin:tray|new"));
  out.menu = await settle(S.core.invoke("plugin:menu|new"));
  out.name = await settle(S.core.invoke("plugin:app|name"));
  out.bytes = await settle(S.core.invoke("bytes", new Uint8Array([1, 2, 3, 250])));
  out.later = await settle(S.core.invoke("later"));
  out.dropped = await settle(S.core.invoke("dropped"));
  out.direct = await settle(window.webkit.messageHandlers.orlimIpc.postMessage(JSON.stringify({ c: "echo", p: {} })));
  out.event = await new Promise((resolve) => {
    S.event.listen("ping", (e) => resolve(e)).then(() => S.event.emit("ping", { n: 5 }));
  });
  out.frameHasApi = typeof document.getElementById("f").contentWindow.__ORLIM_SHELL__;
  await S.core.invoke("report", out);
}
window.addEventListener("load", run);
</script><iframe id="f" srcdoc="<p>child</p>"></iframe></body></html>)html";

struct Seen {
  std::mutex mu;
  nlohmann::json report;
  std::vector<std::string> queries;
  std::optional<std::string> url_from_worker;
  nlohmann::json native_event;
};

TEST(GtkSmoke, PageCallsCommandsOverTheRealIpc) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  static Seen seen;
  AppConfig config;
  config.product_name = "Smoke";
  config.version = "9.9.9";
  config.identifier = "example.orlim.smoke";
  config.check_access = [](const AccessQuery& q) {
    std::lock_guard lock(seen.mu);
    seen.queries.push_back(q.command + " " + q.label + " " + q.url + (q.local ? " local" : " remote"));
    return q.label == "main" && q.command != "denied";
  };
  config.asset = [](const std::string& path) -> std::optional<Asset> {
    if (path != "/index.html") return std::nullopt;
    std::string page = kPage;
    return Asset{{page.begin(), page.end()}, "text/html"};
  };
  config.icon_width = config.icon_height = 2;
  config.icon_rgba.assign(16, 255);

  AppHandle app_ref;
  InvokeHandler handler = [&](Invocation& inv) -> bool {
    if (inv.command == "echo") {
      inv.responder.resolve(inv.payload.value);
    } else if (inv.command == "fails") {
      inv.responder.reject("boom");
    } else if (inv.command == "bytes") {
      nlohmann::json b = inv.payload.bytes;
      inv.responder.resolve({{"is_bytes", inv.payload.is_bytes}, {"bytes", b}});
    } else if (inv.command == "later") {
      auto moved = std::make_shared<Invocation>(std::move(inv));
      Runtime::get().spawn([moved] { moved->responder.resolve("from a worker"); });
    } else if (inv.command == "dropped") {
      Invocation gone = std::move(inv);
    } else if (inv.command == "report") {
      auto moved = std::make_shared<Invocation>(std::move(inv));
      Runtime::get().spawn([moved] {
        auto url = moved->window->current_url();
        {
          std::lock_guard lock(seen.mu);
          seen.report = moved->payload.value;
          seen.url_from_worker = url;
        }
        moved->responder.resolve(nullptr);
        moved->app->exit(7);
      });
    } else {
      return false;
    }
    return true;
  };
  SetupHook setup = [&](const AppHandle& app) -> Result<void> {
    app_ref = app;
    app->listen("ping", [](const nlohmann::json& p) {
      std::lock_guard lock(seen.mu);
      seen.native_event = p;
    });
    WindowSpec spec;
    spec.label = "main";
    spec.page = "index.html";
    spec.title = "Smoke";
    spec.width = 400;
    spec.height = 300;
    spec.init_scripts = {"window.__TEST_INIT__ = typeof window.__ORLIM_SHELL__;"};
    auto made = app->create_window(spec);
    if (!made) return std::move(made).take_error();
    auto again = app->create_window(spec);
    if (again) return Error{"a second window under one label was created"};
    std::thread([app] {
      std::this_thread::sleep_for(std::chrono::seconds(60));
      app->exit(99);
    }).detach();
    return {};
  };

  int code = run_application(config, handler, setup);
  ASSERT_EQ(code, 7) << "the page never reported (99 = timed out)";

  std::lock_guard lock(seen.mu);
  const auto& r = seen.report;
  if (std::getenv("ORLIM_SMOKE_DUMP")) std::fprintf(stderr, "%s\n", r.dump().c_str());
  EXPECT_EQ(r["init"], "object");
  EXPECT_EQ(r["echo"], (nlohmann::json{{"ok", {{"x", 1}, {"s", "\u0633"}}}}));
  EXPECT_EQ(r["fails"], (nlohmann::json{{"err", "boom"}}));
  EXPECT_EQ(r["denied"], (nlohmann::json{{"err", "Command denied not allowed by ACL"}}));
  EXPECT_EQ(r["unknown"], (nlohmann::json{{"err", "Command unknown not found"}}));
  EXPECT_EQ(r["tray"], (nlohmann::json{{"err", "plugin tray not found"}}));
  EXPECT_EQ(r["menu"], (nlohmann::json{{"err", "plugin:menu|new is not supported by this shell"}}));
  EXPECT_EQ(r["name"], (nlohmann::json{{"ok", "Smoke"}}));
  EXPECT_EQ(r["bytes"], (nlohmann::json{{"ok", {{"is_bytes", true}, {"bytes", {1, 2, 3, 250}}}}}));
  EXPECT_EQ(r["later"], (nlohmann::json{{"ok", "from a worker"}}));
  EXPECT_EQ(r["dropped"], (nlohmann::json{{"err", "the command ended without an answer"}}));
  EXPECT_FALSE(r["direct"].contains("ok")) << "a message without the key was answered";
  EXPECT_EQ(r["event"], (nlohmann::json{{"event", "ping"}, {"payload", {{"n", 5}}}, {"id", 1}}));
  EXPECT_EQ(r["frameHasApi"], "undefined");
  EXPECT_EQ(seen.native_event, (nlohmann::json{{"n", 5}}));
  EXPECT_EQ(seen.url_from_worker, std::optional<std::string>("orlim://localhost/index.html"));
  ASSERT_FALSE(seen.queries.empty());
  EXPECT_EQ(seen.queries.front(), "echo main orlim://localhost/index.html local");
}

}  // namespace
}  // namespace orlim::fw
