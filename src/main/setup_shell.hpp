// The setup hook: managed states, the splash and main windows, their init scripts, the
// main web view's media switch and permission handler, and the splash watcher.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.hpp"
#include "base/result.hpp"
#include "commands/family.hpp"
#include "commands/shell_context.hpp"
#include "framework/app.hpp"

namespace orlim {

struct MainPage {
  bool external = false;  // an address (parsed href) rather than an embedded page
  std::string page;
};

// An address beginning with "http" opens as parsed; anything else the placeholder page.
// Fails only for an "http…" address that does not parse.
Result<MainPage> choose_main_page(std::string_view address);

// The first of LC_ALL, LC_MESSAGES, LANG whose language part is two bytes, lower-cased.
std::string boot_language_code(const EnvLookup& env);

std::string splash_init_script(std::string_view lang);
std::string main_init_script(std::string_view start_url, std::string_view lang, std::string_view bridge);

// The host the permission handler trusts: the start address's parsed host, or none.
std::optional<std::string> captured_host(std::string_view start_url);

fw::WindowSettings splash_window_settings(const std::string& title, std::string_view lang);
fw::WindowSettings main_window_settings(const std::string& title, const MainPage& page, std::string_view start_url,
                                std::string_view lang);

// What the hook takes from the process; tests pass fixtures.
struct SetupEnv {
  EnvLookup env;
  // The shared sign-in start: a hand-off address for the main window, or none.
  std::function<std::optional<std::string>(const std::string& start_url)> signin_start;
  std::function<Result<void>(fw::Window main, fw::AppHandle app)> start_watcher;
  // The signed-out-elsewhere focus hook and watcher thread on the main window (each with
  // the start address), when the shared sign-in is on; empty: none.
  std::function<Result<void>(const fw::Window& main, const std::string& start_url)> signout_watchers = nullptr;
};

// The process's environment, the shared sign-in and the real splash watcher, with the
// flags they share kept in `shell`.
SetupEnv process_setup_env(commands::ShellContext& shell);

// Registers each family's states, then builds the windows and starts the watchers. Every
// failure is returned; the caller ends the process.
Result<void> setup_shell(const fw::AppHandle& app, const std::vector<commands::Family>& families,
                         const std::string& title, const std::string& start_url, const SetupEnv& env);

}  // namespace orlim
