// Window handles used from another thread against real GTK windows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/process.hpp"
#include "framework/app.hpp"
#include "testing/files.hpp"

namespace orlim::fw {
namespace {


// Runs whole applications against a real display and checks window handles, page loading, failed
// setup and exit codes. In the longer tests the setup hook makes windows and starts a worker
// thread, which calls the handles, polls with wait_until for effects that arrive later, and writes
// failures to a static list under a mutex. The test's own thread sits in run_application meanwhile
// and compares exit code and list afterwards. Polling blocks its thread, so it belongs on a worker
// and not on the GTK thread, whose work it waits for. Those tests also start a watchdog that ends
// a stuck loop with 99.
bool wait_until(const std::function<bool()>& pred, int seconds = 20) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

// What GTK says about a window, read on the GTK thread through with_webview.
struct Props {
  bool maximized = false, visible = false, decorated = false, resizable = false, keep_above = false,
       skip_taskbar = false, skip_pager = false;
  int width = 0, height = 0;
  std::string title;
  GdkRGBA window_background{}, view_background{};
};

// Exact comparison works because 0 and 1 have exact floating-point forms. A style sheet that
// failed to parse would leave the theme's colour, which this tells apart.
bool is_opaque_black(const GdkRGBA& c) { return c.red == 0 && c.green == 0 && c.blue == 0 && c.alpha == 1; }

// A numeric locale whose decimal mark is a comma, compiled into `dir` for this process;
// false when the machine has no locale sources to compile it from.
bool use_comma_decimal_locale(const std::string& dir) {
  auto built = run_and_wait({.argv = {"localedef", "-i", "de_DE", "-f", "UTF-8", dir + "/de_DE.UTF-8"},
                             .out = Stdio::Null, .err = Stdio::Null});
  if (!built || !built->success()) return false;
  // Only the environment is changed, so this must come before run_application, where the toolkit
  // reads the locale.
  setenv("LOCPATH", dir.c_str(), 1);
  setenv("LC_NUMERIC", "de_DE.UTF-8", 1);
  return true;
}

std::optional<Props> props_of(const Window& w) {
  // Shared, not local: if the wait below gives up, the task may still run later and must have
  // somewhere to write.
  auto got = std::make_shared<std::optional<Props>>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  // A refused hand-over means the window is gone, and the caller gets nothing.
  if (!w->with_webview([got, done](WebKitWebView* view) {
        GtkWindow* win = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
        Props p;
        p.maximized = gtk_window_is_maximized(win);
        p.visible = gtk_widget_is_visible(GTK_WIDGET(win));
        p.decorated = gtk_window_get_decorated(win);
        p.resizable = gtk_window_get_resizable(win);
        p.skip_taskbar = gtk_window_get_skip_taskbar_hint(win);
        p.skip_pager = gtk_window_get_skip_pager_hint(win);
        GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(win));
        GdkRGBA* bg = nullptr;
        gtk_style_context_get(style, gtk_style_context_get_state(style), "background-color", &bg, nullptr);
        if (bg) p.window_background = *bg;
        gdk_rgba_free(bg);
        webkit_web_view_get_background_color(view, &p.view_background);
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(win));
        // Read from the GDK window, as GTK has no getter for it. The state is set by the window
        // manager some time after the request, and there is no GDK window before the widget is
        // realized; both read as false.
        p.keep_above = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ABOVE);
        gtk_window_get_size(win, &p.width, &p.height);
        p.title = gtk_window_get_title(win);
        *got = p;
        *done = true;
      })) {
    return std::nullopt;
  }
  // Gives the GTK thread up to 20 seconds; if it never ran the task, got is still empty.
  wait_until([&] { return done->load(); });
  return *got;
}

TEST(GtkSmoke, WindowHandlesFromAnotherThread) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  // Static, so the lambdas copied into the hook and the threads can all reach the same lists
  // without capturing them. Entries go in only through fail and note, which take the lock.
  static std::mutex mu;
  static std::vector<std::string> log;
  static std::vector<std::string> failures;
  auto fail = [](std::string what) {
    std::lock_guard lock(mu);
    failures.push_back(std::move(what));
  };
  auto note = [](std::string what) {
    std::lock_guard lock(mu);
    log.push_back(std::move(what));
  };

  AppConfig config;
  config.identifier = "example.orlim.smoke-windows";
  const orlim::testing::ScratchDir data_dir("orlim-fw-test");
  config.website_data_dir = data_dir.path();
  // Refuses each command. The pages here call none, and their loading does not depend on this
  // answer.
  config.check_access = [](const AccessQuery&) { return false; };
  config.asset = [](const std::string& path) -> std::optional<Asset> {
    // Any path gets a page, titled with the path itself.
    std::string page = "<!doctype html><title>" + path + "</title><p>" + path;
    return Asset{{page.begin(), page.end()}, "text/html"};
  };

  SetupHook setup = [=](const AppHandle& app) -> Result<void> {
    WindowSettings hidden;
    hidden.label = "main";
    hidden.page = "one.html";
    hidden.title = "Hidden";
    hidden.width = 500;
    hidden.height = 400;
    hidden.min_size = std::make_pair(480.0, 360.0);
    // Hidden and maximized together: the second must be kept until the window is first shown,
    // which the worker checks after show().
    hidden.visible = false;
    hidden.maximized = true;
    if (!app->create_window(hidden)) return Error{"main not created"};
    // The checks run on a thread of their own because the hook has to return before the loop can
    // run, and they wait for things that happen in that loop.
    std::thread([app, fail, note] {
      // A window made from a worker thread.
      WindowSettings splash;
      splash.label = "splash";
      splash.page = "splash.html";
      splash.title = "Splash";
      splash.width = 320;
      splash.height = 200;
      splash.resizable = false;
      splash.decorations = false;
      splash.always_on_top = true;
      splash.skip_taskbar = true;
      splash.centered = true;
      splash.background = Rgba{0, 0, 0, 255};
      auto made = app->create_window(splash);
      if (!made) return fail("splash: " + made.error());
      Window s = *made;
      s->on_event([note](WindowEvent e) {
        // Only this listener writes to the log, so the comparison at the end also shows that
        // Destroyed was told exactly once.
        if (e == WindowEvent::Destroyed) note("splash destroyed");
      });
      // The label is still in use, so this creation must fail.
      if (app->create_window(splash)) fail("a taken label was given out twice");

      Window main = app->window("main");
      if (!main) return fail("main not found by label");
      // current_url gives the committed address, so this waits for the document itself and not
      // just for the request.
      if (!wait_until([&] { return main->current_url() == std::optional<std::string>("orlim://localhost/one.html"); })) {
        fail("main never committed one.html");
      }
      auto p = props_of(s);
      if (!p || p->decorated || p->resizable || !p->skip_taskbar || !p->skip_pager || !p->visible || p->width != 320 ||
          p->height != 200) {
        fail("splash properties");
      }
      if (p && (!is_opaque_black(p->window_background) || !is_opaque_black(p->view_background))) {
        fail("splash background not opaque black");
      }
      // Polled, since the window manager grants this state in its own time; the other properties
      // are read once.
      if (p && !wait_until([&] { return props_of(s)->keep_above; })) fail("splash not kept above");
      auto m = props_of(main);
      // The page has a title of its own, so "Hidden" also shows that a page's title does not
      // replace the window's.
      if (!m || m->visible || m->title != "Hidden") fail("main properties while hidden");
      if (!main->show()) fail("show not handed over");
      // Both must hold in one reading: maximizing takes effect only after the window is shown.
      if (!wait_until([&] { auto q = props_of(main); return q && q->visible && q->maximized; })) {
        fail("main not maximized once shown");
      }

      // A navigation asked for after a clear waits for the clear, then loads.
      if (!main->clear_website_data()) fail("clear not handed over");
      // Handed over right after the clear, so as a rule it lands in the queue that the clear's
      // callback empties.
      if (!main->navigate("orlim://localhost/two.html")) fail("navigate not handed over");
      if (!wait_until([&] { return main->current_url() == std::optional<std::string>("orlim://localhost/two.html"); })) {
        fail("navigation after the clear never committed");
      }

      // Closing frees the label.
      if (!s->close()) fail("close not handed over");
      if (!wait_until([&] { return !s->is_alive(); })) fail("splash still alive");
      if (app->window("splash")) fail("closed window still found by label");
      // The state outlives the window as long as s holds it; the calls must then answer false and
      // nothing.
      if (s->show() || s->current_url()) fail("a closed window still answers");
      splash.page = "again.html";
      // Same label as before with another page: it can only succeed if closing released the label.
      auto again = app->create_window(splash);
      if (!again) fail("label not free after close: " + again.error());

      // The last window gone ends the loop with 0.
      if (again) (*again)->close();
      main->close();
    }).detach();
    // Watchdog, well above the waits a normal run needs.
    std::thread([app] {
      std::this_thread::sleep_for(std::chrono::seconds(90));
      app->exit(99);
    }).detach();
    return {};
  };

  // The toolkit takes the user's numeric locale at start: the window's colours must not
  // depend on it.
  if (!use_comma_decimal_locale(config.website_data_dir)) std::fprintf(stderr, "no de_DE locale sources: C numbers\n");
  int code = run_application(config, nullptr, setup);
  std::lock_guard lock(mu);
  EXPECT_EQ(code, 0) << "99: timed out";
  EXPECT_EQ(failures, std::vector<std::string>{});
  // The window made again under the same label has no listener, so closing it adds no second
  // entry.
  EXPECT_EQ(log, std::vector<std::string>{"splash destroyed"});
}

}  // namespace
}  // namespace orlim::fw

namespace orlim::fw {
namespace {

// A window that asks for its page after the setup hook: the windows the hook makes later
// ask for theirs first, nothing is asked while the hook runs, and a window gone before the
// hook returned asks for nothing. Outside the hook the setting changes nothing.
TEST(GtkSmoke, PageAskedForAfterTheSetupHook) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  static std::mutex mu;
  static std::vector<std::string> failures;
  auto fail = [](std::string what) {
    std::lock_guard lock(mu);
    failures.push_back(std::move(what));
  };
  AppConfig config;
  const orlim::testing::ScratchDir data_dir("orlim-fw-test");
  config.website_data_dir = data_dir.path();
  config.asset = [](const std::string& path) -> std::optional<Asset> {
    std::string page = "<!doctype html><title>" + path + "</title>";
    return Asset{{page.begin(), page.end()}, "text/html"};
  };
  auto settings = [](const std::string& label, bool after_setup) {
    WindowSettings s;
    s.label = label;
    s.page = label + ".html";
    s.load_after_setup = after_setup;
    return s;
  };
  // The address the view was asked for; read at once on the GTK thread.
  auto asked = [](const Window& w) {
    // Capturing a local by reference is sound only where the function runs before with_webview
    // returns, that is on the GTK thread. Use this inside the hook, not from a worker.
    std::string uri;
    w->with_webview([&uri](WebKitWebView* view) {
      if (const char* u = webkit_web_view_get_uri(view)) uri = u;
    });
    return uri;
  };
  auto committed = [](const Window& w, const std::string& page) {
    return wait_until([&] { return w->current_url() == std::optional<std::string>("orlim://localhost/" + page); });
  };

  SetupHook setup = [=](const AppHandle& app) -> Result<void> {
    auto held = app->create_window(settings("held", true));
    auto gone = app->create_window(settings("gone", true));
    auto at_once = app->create_window(settings("main", false));
    if (!held || !gone || !at_once) return Error{"windows not created"};
    // The view has no address until a load is asked for, so an empty text means that nothing was
    // requested.
    if (asked(*held) != "" || asked(*gone) != "") fail("a held page was asked for inside the hook");
    // This window was made last but does not wait, so its address is set while the two before it
    // are still empty.
    if (asked(*at_once) != "orlim://localhost/main.html") fail("the later window's page waited");
    (*gone)->with_webview([](WebKitWebView* view) { gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view))); });
    // The handles go in by value, because the hook's locals are gone when the thread uses them.
    // Waiting for a commit needs the running loop, so it cannot be done in the hook.
    std::thread([app, fail, committed, settings, held = *held, main = *at_once] {
      if (!committed(held, "held.html")) fail("the held page never loaded after the hook");
      if (!committed(main, "main.html")) fail("the main page never loaded");
      if (app->window("gone")) fail("the window closed in the hook is still there");
      // Made after the hook: loads at once.
      auto late = app->create_window(settings("late", true));
      if (!late) {
        fail("late: " + late.error());
      } else if (!committed(*late, "late.html")) {
        fail("a window made after the hook never loaded");
      }
      // Windows are still open here, so the loop would not end by itself.
      app->exit(0);
    }).detach();
    std::thread([app] {
      std::this_thread::sleep_for(std::chrono::seconds(90));
      app->exit(99);
    }).detach();
    return {};
  };
  int code = run_application(config, nullptr, setup);
  std::lock_guard lock(mu);
  EXPECT_EQ(code, 0) << "99: timed out";
  EXPECT_EQ(failures, std::vector<std::string>{});
}

TEST(GtkSmoke, FailedSetupEndsTheProcess) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  // In this style the child process runs the test binary afresh instead of going on from a fork of
  // this one, which matters once GTK and threads have been in use.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // If run_application returned here, the child would leave with 0 and the test would fail: a
  // failed setup has to end the process with 1 by itself and print the hook's error.
  EXPECT_EXIT(
      {
        AppConfig config;
        config.website_data_dir = "/nonexistent/orlim-fw-test";
        run_application(config, nullptr, [](const AppHandle&) -> Result<void> { return Error{"no main window"}; });
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "Failed to setup app: no main window");
}

TEST(GtkSmoke, ExitFromAnotherThreadEndsTheLoopWithItsCode) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  AppConfig config;
  const orlim::testing::ScratchDir data_dir("orlim-fw-test");
  config.website_data_dir = data_dir.path();
  int code = run_application(config, nullptr, [](const AppHandle& app) -> Result<void> {
    // The thread may reach exit before or after the loop has started; the code has to arrive in
    // both cases.
    std::thread([app] { app->exit(3); }).detach();
    return {};
  });
  EXPECT_EQ(code, 3);
}

// The display opens without GDK's GL probe when the engine draws without GL, and the
// switch that skips it is gone again before anything runs: programs started from the
// shell would otherwise inherit a GDK without GL.
TEST(GtkSmoke, DisplayOpensWithoutLeavingItsGlSwitch) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  // Cleared first, so that a value seen later can only have been set during the run.
  unsetenv("GDK_GL");
  AppConfig config;
  const orlim::testing::ScratchDir data_dir("orlim-fw-test");
  config.website_data_dir = data_dir.path();
  // Stays empty unless the hook finds the variable. Static, so the hook can write to it without a
  // capture.
  static std::optional<std::string> seen_in_setup;
  int code = run_application(config, nullptr, [](const AppHandle& app) -> Result<void> {
    if (const char* v = std::getenv("GDK_GL")) seen_in_setup = v;
    app->exit(4);
    return {};
  });
  EXPECT_EQ(code, 4);
  EXPECT_EQ(seen_in_setup, std::nullopt);
  // Checked a second time after the run, since the hook's reading covers only the time of the
  // setup.
  EXPECT_EQ(std::getenv("GDK_GL"), nullptr);
}

}  // namespace
}  // namespace orlim::fw
