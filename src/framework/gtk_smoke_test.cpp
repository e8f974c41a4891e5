// A real window and web view: a page calls commands over the real IPC and reports back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "framework/app.hpp"
#include "testing/files.hpp"
#include "framework/runtime.hpp"

namespace orlim::fw {
namespace {


// Runs one web page against the real command channel and checks what came back. The page's script
// calls a range of commands in turn, keeps each outcome as {ok: value} or {err: reason} in one
// object, and sends that object with a last command, "report". The handler inside the test answers
// the plain commands; for "report" a worker stores the object in the shared Seen under its mutex,
// answers, and ends the loop with code 7. The assertions run only after run_application has
// returned. The plugin calls are read from the manifest and injected by an init script, so they
// are there before the page's own script starts.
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
  out.orderedKeys = await new Promise((resolve) => {
    S.event.listen("ordered", (e) => resolve(Object.keys(e.payload))).then(() => S.core.invoke("emit_ordered"));
  });
  try { const res = await fetch("orlim://localhost/missing.js"); out.missing = res.status; } catch (e) { out.missing = String(e); }
  try { const res = await fetch("orlim://localhost/index.html?x=1"); out.served = [res.status, res.headers.get("content-type")]; } catch (e) { out.served = String(e); }
  out.frameHasApi = typeof document.getElementById("f").contentWindow.__ORLIM_SHELL__;
  out.plugins = {};
  for (const [cmd, args] of window.__TEST_PLUGIN_CALLS__) out.plugins[cmd] = await settle(S.core.invoke(cmd, args));
  await S.core.invoke("report", out);
}
window.addEventListener("load", run);
</script><iframe id="f" srcdoc="<p>child</p>"></iframe></body></html>)html";

// Every plugin command the layer's default sets grant, from the manifest's data file.
std::vector<std::string> granted_plugin_commands() {
  // A file that cannot be opened gives an empty list, not an error here; the lower bound on the
  // number of plugin answers in the test catches that.
  std::ifstream in(std::string(ORLIM_SOURCE_DIR) + "/manifest/core_permissions.tsv");
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    std::string manifest, kind, name;
    std::getline(row, manifest, '\t');
    std::getline(row, kind, '\t');
    std::getline(row, name, '\t');
    // Keeps what follows the colon: a first column ending in ":window" with the name "title"
    // becomes "plugin:window|title". Without a colon, find gives npos, npos + 1 wraps to 0, and
    // the whole column is used.
    if (kind == "default") out.push_back("plugin:" + manifest.substr(manifest.find(':') + 1) + "|" + name);
  }
  return out;
}

// Arguments for the commands whose answer the test checks.
nlohmann::json args_for(const std::string& cmd) {
  if (cmd == "plugin:path|join") return {{"paths", {"/a", "b", "../c"}}};
  if (cmd == "plugin:path|basename") return {{"path", "/x/y.html"}, {"ext", ".html"}};
  if (cmd == "plugin:image|new") return {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}};
  // Id 1 is the one the test expects plugin:image|new to hand out, so that command must come
  // earlier in the manifest than these two. The page runs the calls one after another in list
  // order.
  if (cmd == "plugin:image|size" || cmd == "plugin:image|rgba") return {{"rid", 1}};
  if (cmd == "plugin:event|emit_to") return {{"target", "main"}, {"event", "x"}, {"payload", 1}};
  // The space makes the name invalid: the test wants the refusal text, not a delivered event.
  if (cmd == "plugin:event|emit") return {{"event", "bad name"}};
  if (cmd == "plugin:resources|close") return {{"rid", 77}};
  // Commands without an entry are called with an empty object. That is enough to see that they
  // answer, and for plugin:path|normalize it draws the missing key error the test compares.
  return nlohmann::json::object();
}

// What the callbacks leave for the assertions. They do not all run on the test's thread, so mu is
// held for each read and write of the other fields.
struct Seen {
  std::mutex mu;
  nlohmann::json report;
  std::vector<std::string> queries;
  std::optional<std::string> url_from_worker;
  nlohmann::json native_event;
};

TEST(GtkSmoke, PageCallsCommandsOverTheRealIpc) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  // Static, so the lambdas below can use it without capturing it.
  static Seen seen;
  AppConfig config;
  config.product_name = "Smoke";
  config.version = "9.9.9";
  config.identifier = "example.orlim.smoke";
  const orlim::testing::ScratchDir data_dir("orlim-fw-test");
  config.website_data_dir = data_dir.path();
  // Logs each query as "command label url local" or "... remote" before deciding, so refused
  // commands are in the log too.
  config.check_access = [](const AccessQuery& q) {
    std::lock_guard lock(seen.mu);
    seen.queries.push_back(q.command + " " + q.label + " " + q.url + (q.local ? " local" : " remote"));
    // The handler does not know "denied" either, so only the error text tells the cases apart: the
    // ACL message shows that the refusal came from here and not from the handler's false.
    return q.label == "main" && q.command != "denied";
  };
  config.asset = [](const std::string& path) -> std::optional<Asset> {
    // Any other path is answered with no asset, which the page sees as status 404. The page also
    // fetches index.html?x=1 and must get 200, so the query may not be part of the path compared
    // here.
    if (path != "/index.html") return std::nullopt;
    std::string page = kPage;
    return Asset{{page.begin(), page.end()}, "text/html"};
  };
  config.icon_width = config.icon_height = 2;
  // 2 x 2 pixels of 4 bytes each make the 16 bytes; 255 throughout is opaque white.
  config.icon_rgba.assign(16, 255);

  AppHandle app_ref;
  // Returning true means the command was taken, even if its answer comes later or never; false
  // makes the page see "Command unknown not found".
  InvokeHandler handler = [&](Invocation& inv) -> bool {
    if (inv.command == "echo") {
      inv.responder.resolve(inv.payload.value);
    } else if (inv.command == "emit_ordered") {
      // The payload goes out as text because nlohmann::json sorts object keys: parsed and dumped
      // again it would read percent, received, total, and the page reports the order it got.
      reply_unit_result(inv.responder, inv.app->emit_json_text("ordered", R"({"received":1,"total":2,"percent":50})"));
    } else if (inv.command == "fails") {
      inv.responder.reject("boom");
    } else if (inv.command == "bytes") {
      nlohmann::json b = inv.payload.bytes;
      inv.responder.resolve({{"is_bytes", inv.payload.is_bytes}, {"bytes", b}});
    } else if (inv.command == "later") {
      // The answer comes after this handler has returned, so the invocation is moved to shared
      // storage that the task keeps alive.
      auto moved = std::make_shared<Invocation>(std::move(inv));
      (void)Runtime::get().spawn([moved] { moved->responder.resolve("from a worker"); });
    } else if (inv.command == "dropped") {
      // Destroyed at the end of this block without an answer; the page's promise must still
      // settle, with an error.
      Invocation gone = std::move(inv);
    } else if (inv.command == "report") {
      auto moved = std::make_shared<Invocation>(std::move(inv));
      (void)Runtime::get().spawn([moved] {
        // Fetched before the lock is taken, so that this worker does not hold the mutex while it
        // waits for the GTK thread.
        auto url = moved->window->current_url();
        {
          std::lock_guard lock(seen.mu);
          seen.report = moved->payload.value;
          seen.url_from_worker = url;
        }
        moved->responder.resolve(nullptr);
        // Comes last, after the report is stored and answered: code 7 is the proof that the page
        // got through its whole script.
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
    WindowSettings settings;
    settings.label = "main";
    settings.page = "index.html";
    settings.title = "Smoke";
    settings.width = 400;
    settings.height = 300;
    nlohmann::json calls = nlohmann::json::array();
    for (const auto& cmd : granted_plugin_commands()) {
      if (cmd == "plugin:window|internal_toggle_maximize") continue;  // changes the window under test
      // Since calls is an array, the braces append a two-element array [cmd, args], the pair the
      // page's loop takes apart.
      calls.push_back({cmd, args_for(cmd)});
    }
    // Records whether the shell object exists when the window's own init scripts run; "object" in
    // the report shows that the layer's script ran before them. The second script relies on dumped
    // JSON being a valid JavaScript literal.
    settings.init_scripts = {"window.__TEST_INIT__ = typeof window.__ORLIM_SHELL__;",
                         "window.__TEST_PLUGIN_CALLS__ = " + calls.dump() + ";"};
    auto made = app->create_window(settings);
    if (!made) return std::move(made).take_error();
    // The same label again must be refused; a success fails the setup and so the test.
    auto again = app->create_window(settings);
    if (again) return Error{"a second window under one label was created"};
    // Watchdog: a page that never reports would keep the loop running for good.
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
  // The page's raw string leaves this escape to JavaScript, here the C++ compiler turns it into
  // UTF-8; equality shows that non-ASCII text survives both directions.
  EXPECT_EQ(r["echo"], (nlohmann::json{{"ok", {{"x", 1}, {"s", "\u0633"}}}}));
  EXPECT_EQ(r["fails"], (nlohmann::json{{"err", "boom"}}));
  EXPECT_EQ(r["denied"], (nlohmann::json{{"err", "Command denied not allowed by ACL"}}));
  EXPECT_EQ(r["unknown"], (nlohmann::json{{"err", "Command unknown not found"}}));
  // Two different refusals: tray is not a registered plugin at all, while menu is registered but
  // does not support the command.
  EXPECT_EQ(r["tray"], (nlohmann::json{{"err", "plugin tray not found"}}));
  EXPECT_EQ(r["menu"], (nlohmann::json{{"err", "plugin:menu|new is not supported by this shell"}}));
  EXPECT_EQ(r["name"], (nlohmann::json{{"ok", "Smoke"}}));
  EXPECT_EQ(r["bytes"], (nlohmann::json{{"ok", {{"is_bytes", true}, {"bytes", {1, 2, 3, 250}}}}}));
  EXPECT_EQ(r["later"], (nlohmann::json{{"ok", "from a worker"}}));
  EXPECT_EQ(r["dropped"], (nlohmann::json{{"err", "the command ended without an answer"}}));
  EXPECT_FALSE(r["direct"].contains("ok")) << "a message without the key was answered";
  EXPECT_EQ(r["event"], (nlohmann::json{{"event", "ping"}, {"payload", {{"n", 5}}}, {"id", 1}}));
  // The init scripts go into the top frame only, so the child frame must not have the shell
  // object.
  EXPECT_EQ(r["frameHasApi"], "undefined");
  EXPECT_EQ(r["missing"], 404);
  EXPECT_EQ(r["served"], nlohmann::json::array({200, "text/html"}));
  EXPECT_EQ(r["orderedKeys"], nlohmann::json::array({"received", "total", "percent"}));
  EXPECT_EQ(seen.native_event, (nlohmann::json{{"n", 5}}));
  EXPECT_EQ(seen.url_from_worker, std::optional<std::string>("orlim://localhost/index.html"));
  ASSERT_FALSE(seen.queries.empty());

  // Every granted command of a registered plugin has an answer of its own.
  const auto& plugins = r["plugins"];
  // Keeps the loop below from passing on an empty or shortened list.
  ASSERT_GE(plugins.size(), 90u);
  for (const auto& [cmd, got] : plugins.items()) {
    std::string err = got.contains("err") ? got["err"].get<std::string>() : "";
    if (cmd.rfind("plugin:tray|", 0) == 0) {
      EXPECT_EQ(err, "plugin tray not found") << cmd;
    } else {
      EXPECT_EQ(err.find("not found"), std::string::npos) << cmd << ": " << err;
    }
  }
  // The fallback texts make an answer of the wrong kind fail with a readable difference. Both
  // helpers expect a command that is in the report, as plugins is const and indexing cannot add a
  // key.
  auto ok = [&](const char* cmd) { return plugins[cmd].value("ok", nlohmann::json("<no answer>")); };
  auto err = [&](const char* cmd) { return plugins[cmd].value("err", std::string("<no error>")); };
  EXPECT_EQ(ok("plugin:app|version"), "9.9.9");
  EXPECT_EQ(ok("plugin:app|name"), "Smoke");
  EXPECT_EQ(ok("plugin:app|identifier"), "example.orlim.smoke");
  EXPECT_EQ(ok("plugin:app|supports_multiple_windows"), true);
  EXPECT_EQ(ok("plugin:window|title"), "Smoke");
  EXPECT_EQ(ok("plugin:window|get_all_windows"), nlohmann::json::array({"main"}));
  EXPECT_EQ(ok("plugin:window|inner_size"), (nlohmann::json{{"width", 400}, {"height", 300}}));
  EXPECT_EQ(ok("plugin:window|is_resizable"), true);
  EXPECT_EQ(ok("plugin:window|is_always_on_top"), false);
  EXPECT_EQ(ok("plugin:window|scale_factor"), 1.0);
  EXPECT_TRUE(ok("plugin:window|primary_monitor").is_object());
  EXPECT_EQ(ok("plugin:webview|get_all_webviews"), (nlohmann::json::array({{{"label", "main"}, {"windowLabel", "main"}}})));
  // The ".." takes back "b": /a, b, ../c becomes /a/c.
  EXPECT_EQ(ok("plugin:path|join"), "/a/c");
  EXPECT_EQ(ok("plugin:path|basename"), "y");
  EXPECT_EQ(err("plugin:path|normalize"),
            "invalid args `path` for command `plugin:path|normalize`: command plugin:path|normalize missing required key path");
  EXPECT_EQ(ok("plugin:image|new"), 1);
  EXPECT_EQ(ok("plugin:image|size"), (nlohmann::json{{"width", 1}, {"height", 1}}));
  EXPECT_EQ(ok("plugin:image|rgba"), nlohmann::json::array({1, 2, 3, 4}));
  EXPECT_EQ(err("plugin:resources|close"), "resource id 77 is invalid");
  EXPECT_EQ(err("plugin:event|emit"), "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  // A null answer counts as success here; a failed call would give the fallback text instead.
  EXPECT_EQ(ok("plugin:event|emit_to"), nullptr);
  EXPECT_EQ(err("plugin:menu|set_as_help_menu_for_nsapp"), "plugin:menu|set_as_help_menu_for_nsapp is not supported by this shell");
  // echo is the first command the page invokes, so its query must head the log, with the window's
  // label, the page's address and the local mark.
  EXPECT_EQ(seen.queries.front(), "echo main orlim://localhost/index.html local");
}

}  // namespace
}  // namespace orlim::fw
