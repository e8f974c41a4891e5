/*
 * Prepares the application inside the framework's setup hook. setup_shell registers the states,
 * asks for a hand-off address, creates the splash and main windows from the settings functions
 * here, and then starts the watchers on the main window. process_setup_env supplies the callbacks
 * it uses, so the same sequence can run with others. The start address keeps its role in the page
 * globals and the permission rule even when a different address is opened.
 */
#include "main/setup_shell.hpp"

#include <utility>

#include "base/js_quote.hpp"
#include "base/startup_marks.hpp"
#include "base/text.hpp"
#include "base/url.hpp"
#include "base/utf8.hpp"
#include "bridge_script.hpp"
#include "main/failed_start_page.hpp"
#include "main/permission.hpp"
#include "manifest/assets.hpp"
#include "window/splash_watcher.hpp"
#include "shared-signin/src/signin_config.hpp"
#include "shared-signin/src/signin_start.hpp"
#include "signin/signout_watch.hpp"

namespace orlim {

namespace {

bool starts_with_http(std::string_view s) { return s.substr(0, 4) == "http"; }

}  // namespace

Result<MainPage> choose_main_page(std::string_view address) {
  if (starts_with_http(address)) {
    auto url = parse_url(address);
    if (!url) return Error{"invalid start address: " + url.error()};
    return MainPage{true, url->href()};
  }
  return MainPage{false, "index.html"};
}

// With LC_ALL=C and LANG=de_DE.UTF-8, the first gives "c", one byte, and is passed over; the
// second is cut at the underscore to "de". Without a separator find_first_of returns npos and the
// whole value is kept.
std::string boot_language_code(const EnvLookup& env) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto v = env(name);
    if (!v || !is_valid_utf8(*v)) continue;
    std::string cut = v->substr(0, v->find_first_of("_.-@"));
    std::string code = unicode_lower(cut);
    if (code.size() == 2) return code;
  }
  return "";
}

std::string splash_init_script(std::string_view lang) { return "window.__VX_LANG=" + js_quote(lang) + ";"; }

// The two values are quoted as JavaScript strings; the bridge is script already and goes in as it
// is, last, so the globals are set before it runs.
std::string main_init_script(std::string_view start_url, std::string_view lang, std::string_view bridge) {
  std::string s = "window.__VX_PANEL_URL=" + js_quote(start_url) + ";\n";
  s += "window.__VX_BOOT_LANG=" + js_quote(lang) + ";\n";
  s += "window.__VX_SHELL_GATE=false;\n";
  s += bridge;
  return s;
}

// With none, permission_allowed refuses every request.
std::optional<std::string> captured_host(std::string_view start_url) {
  auto url = parse_url(start_url);
  if (!url || !url->has_host()) return std::nullopt;
  return url->hostname();
}

fw::WindowSettings splash_window_settings(const std::string& title, std::string_view lang) {
  fw::WindowSettings s;
  s.label = "splash";
  s.page = "splash.html";
  s.title = title;
  s.width = 640;
  s.height = 400;
  s.resizable = false;
  s.decorations = false;
  s.always_on_top = true;
  s.skip_taskbar = true;
  s.centered = true;
  s.background = fw::Rgba{0, 0, 0, 255};
  s.init_scripts = {splash_init_script(lang)};
  // The window is made first, its small page asked for after the main page: the main
  // page's web process then starts first, ahead of the engine's one-time set-up.
  s.load_after_setup = true;
  return s;
}

fw::WindowSettings main_window_settings(const std::string& title, const MainPage& page, std::string_view start_url,
                                std::string_view lang) {
  fw::WindowSettings s;
  s.label = "main";
  s.external = page.external;
  s.page = page.page;
  s.title = title;
  s.width = 1280;
  s.height = 800;
  s.min_size = std::make_pair(480.0, 360.0);
  s.visible = false;
  s.maximized = true;
  s.native_drag_drop = false;
  s.init_scripts = {main_init_script(start_url, lang, kBridgeScript)};
  s.media_capture = true;
  // The rule follows the start address; without an "http…" one the engine's own handling
  // stays.
  if (starts_with_http(start_url)) {
    s.permission_decision = [host = captured_host(start_url)](fw::PermissionKind kind,
                                                              const std::optional<std::string>& committed_url) {
      return permission_allowed(host, committed_url, kind);
    };
  }
  // Copies both views, because the handler can run after the caller's strings are gone.
  s.failed_load_page = [start = std::string(start_url), lang = std::string(lang)](const std::string& uri,
                                                                                fw::LoadFailure reason) {
    // Looked up once, at the first failed load; being static, it keeps the pointer passed below
    // valid for later calls.
    static const auto font = manifest::embedded_assets().get("/vazirmatn.woff2");
    return failed_start_page({uri, reason, start, lang, font ? &*font : nullptr});
  };
  return s;
}

Result<void> setup_shell(const fw::AppHandle& app, const std::vector<commands::Family>& families,
                         const std::string& title, const std::string& start_url, const SetupEnv& env) {
  // Done before any window exists, so that a page's first command already finds its state.
  for (const auto& family : families)
    if (family.manage_states) family.manage_states(app->states());
  startup_mark("states");

  // A hand-off address opens in the main window; the page globals keep the start address.
  std::string main_address = env.signin_start(start_url).value_or(start_url);
  startup_mark("signin-start");

  auto page = choose_main_page(main_address);
  if (!page) return std::move(page).take_error();
  std::string lang = boot_language_code(env.env);

  (void)app->create_window(splash_window_settings(title, lang));
  startup_mark("splash-window");

  // Only a failure of the main window stops the start; the splash result above is ignored, so the
  // shell can run without one.
  auto created = app->create_window(main_window_settings(title, *page, start_url, lang));
  if (!created) return std::move(created).take_error();
  fw::Window main = *created;
  startup_mark("main-window");

  // A failure here returns before start_watcher is called.
  if (env.signout_watchers) {
    auto watching = env.signout_watchers(main, start_url);
    if (!watching) return watching;
  }
  return env.start_watcher(main, app);
}

// The callbacks hold shell by reference, so it must outlive the returned SetupEnv. The sign-in
// start and the signed-out watchers are given the same last_signed_out_at.
SetupEnv process_setup_env(commands::ShellContext& shell) {
  auto signout_watchers = [&shell](const fw::Window& main, const std::string& start) -> Result<void> {
    if (!signin::shared_signin_enabled()) return {};
    return signin::install_signout_watchers(main, start, shell.last_signed_out_at);
  };
  return SetupEnv{
      process_env(),
      [&shell](const std::string& start) { return signin::shared_signin_start(start, shell.last_signed_out_at); },
      [&shell](fw::Window main, fw::AppHandle app) {
        return start_splash_watcher(std::move(main), std::move(app), shell.page_ready);
      },
      signout_watchers,
  };
}

}  // namespace orlim
