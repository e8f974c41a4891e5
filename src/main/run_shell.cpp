/*
 * Takes the process from its arguments to the event loop and ends it with the loop's exit code. It
 * builds the application context, runs a sign-in option if one was given, sets the environment
 * switches, builds the command index and opens the access grants, then hands the results to
 * fw::run_application. A failure on the way goes through fatal, which prints a line to stderr and
 * leaves with status 1.
 */
#include "main/run_shell.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/os_error.hpp"
#include "base/startup_marks.hpp"
#include "base/threads.hpp"
#include "framework/app.hpp"
#include "commands/shell_context.hpp"
#include "main/command_index.hpp"
#include "main/families.hpp"
#include "main/setup_shell.hpp"
#include "main/startup_choices.hpp"
#include "manifest/app_context.hpp"
#include "shared-signin/src/signin_options.hpp"

namespace orlim {

namespace {

// Repeated by hand as "8MiB" in the failure text below; change both together.
constexpr size_t kContextStack = 8 * 1024 * 1024;

// Other threads may still run, so the process ends without static destructors. The
// only way the shell ends itself.
[[noreturn]] void leave(int status) {
  // _exit does not flush stdio, so output still buffered would be lost without this call.
  std::fflush(nullptr);
  _exit(status);
}

[[noreturn]] void fatal(const std::string& message) {
  std::fputs((message + "\n").c_str(), stderr);
  leave(1);
}

// The result is handed over through a captured local, so this relies on run_on_new_thread not
// returning before its function has finished.
manifest::AppContext build_context_on_big_stack() {
  std::optional<manifest::AppContext> context;
  auto ran = run_on_new_thread([&] { context = manifest::build_app_context(manifest::embedded_assets()); },
                               {.name = "gen-app-context", .stack_bytes = kContextStack});
  if (!ran) fatal("unable to create thread with 8MiB stack: " + ran.error());
  if (!context) fatal("the application context could not be built");
  return std::move(*context);
}

fw::AppConfig app_config_from(manifest::AppContext context) {
  fw::AppConfig config;
  config.product_name = context.config.product_name;
  config.version = context.config.version;
  config.identifier = context.config.identifier;
  config.window_class = context.config.product_name;
  config.check_access = [rules = std::move(context.access)](const fw::AccessQuery& q) {
    return rules.allows(q.command, q.label, q.url, q.local);
  };
  // The handler keeps only this pointer, since context ends with the function; the table must live
  // as long as the application.
  const manifest::AssetTable* assets = context.assets;
  config.asset = [assets](const std::string& path) -> std::optional<fw::Asset> {
    auto served = manifest::serve_asset(*assets, path);
    if (!served) return std::nullopt;
    return fw::Asset{std::move(served->bytes), std::move(served->content_type)};
  };
  if (const manifest::WindowIcon* icon = context.default_window_icon) {
    config.icon_rgba.assign(icon->rgba.begin(), icon->rgba.end());
    config.icon_width = icon->width;
    config.icon_height = icon->height;
  }
  return config;
}

}  // namespace

void run_shell(int argc, char** argv, std::string panel) {
  manifest::AppContext context = build_context_on_big_stack();
  startup_mark("context");

  // Leaves before the switches, the command index and the setup hook, so an option run reaches
  // none of them.
  if (auto option = signin::find_signin_option(argc, argv))
    leave(signin::run_signin_option(*option == signin::SigninOption::State));

  for (const auto& name : webkit_switches_to_set(process_env()))
    if (setenv(name.c_str(), "1", 1) != 0) fatal("cannot set " + name + ": " + os_error_text(errno));

  // Fixed for the life of the process: the setup hook, the commands and their threads
  // refer to them.
  static commands::ShellContext* const shell = new commands::ShellContext(std::move(panel));
  static const std::string* const start_url =
      new std::string(choose_start_url(std::vector<std::string>(argv, argv + argc), shell->panel));
  auto index = CommandIndex::build(shell_families(*shell));
  if (!index) fatal(index.error());
  static const CommandIndex* const commands = new CommandIndex(std::move(*index));
  // Must come before app_config_from, which moves context.access into the access check; a grant
  // made later would not reach it.
  if (auto opened = grant_own_panel_families(context.access, commands->families(), shell->panel); !opened)
    fatal(opened.error());
  startup_mark("command-index");
  std::string title = window_title_for_locale(process_env());

  // commands and start_url are static, so the lambdas use them without a capture.
  int code = fw::run_application(
      app_config_from(std::move(context)), [](fw::Invocation& inv) { return commands->invoke(inv); },
      [title = std::move(title)](const fw::AppHandle& app) -> Result<void> {
        startup_mark("setup");
        auto ready = setup_shell(app, commands->families(), title, *start_url, process_setup_env(*shell));
        if (!ready) fatal(ready.error());
        startup_mark("setup-done");
        return ready;
      });
  leave(code);
}

}  // namespace orlim
