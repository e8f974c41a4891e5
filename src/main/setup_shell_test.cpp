/*
 * Exercises the setup hook and its helpers against a fake application. The first tests cover the
 * helpers for language, init scripts, main page and host by table or by exact string. The
 * SetupShell tests run the whole hook through Hooked, which supplies the shell context, the
 * families and recording callbacks, and then inspect the settings of the created windows, the
 * registered states and the recorded calls. The splash is created first, so it is normally
 * created[0] and the main window created[1].
 */
#include "main/setup_shell.hpp"

#include <gtest/gtest.h>

#include "bridge_script.hpp"
#include "testing/fakes.hpp"
#include "main/families.hpp"
#include "packages/download_slot.hpp"
#include "system_monitor/system_monitor_state.hpp"
#include "terminal/terminal_state.hpp"

namespace orlim {
namespace {

using fw::testing::FakeApp;
using fw::testing::FakeWindow;

TEST(BootLanguageCode, FirstTwoByteLanguagePart) {
  struct Row {
    const char* name;
    std::map<std::string, std::string> env;
    const char* want;
  };
  // The length is counted in bytes after the cut. "fas" and " fa" have three and give nothing,
  // while the two bytes of "\xc3\x89" pass and are lower-cased to "\xc3\xa9". In the row that is
  // not UTF-8 the part before the underscore is also two bytes, so it is the encoding check that
  // skips it.
  const Row rows[] = {
      {"fa_IR.UTF-8", {{"LANG", "fa_IR.UTF-8"}}, "fa"},
      {"C then de_DE", {{"LC_ALL", "C"}, {"LANG", "de_DE.UTF-8"}}, "de"},
      {"empty LC_ALL skipped", {{"LC_ALL", ""}, {"LANG", "en_US.UTF-8"}}, "en"},
      {"LC_MESSAGES before LANG", {{"LC_MESSAGES", "it_IT"}, {"LANG", "en_US"}}, "it"},
      {"FR lower-cased", {{"LANG", "FR"}}, "fr"},
      {"fr@euro", {{"LANG", "fr@euro"}}, "fr"},
      {"fr.UTF-8", {{"LANG", "fr.UTF-8"}}, "fr"},
      {"fr-CA", {{"LANG", "fr-CA"}}, "fr"},
      {"fas_IR has three bytes", {{"LANG", "fas_IR"}}, ""},
      {"leading space is not trimmed", {{"LANG", " fa_IR"}}, ""},
      {"LANGUAGE is not consulted", {{"LANGUAGE", "fa"}}, ""},
      {"none", {}, ""},
      {"not UTF-8 is skipped", {{"LC_ALL", "\xff\xfe_IR"}, {"LANG", "pt_BR"}}, "pt"},
      {"two-byte non-ASCII letter", {{"LANG", "\xc3\x89_X"}}, "\xc3\xa9"},
      {"absurd value", {{"LANG", std::string(5000, 'Q')}}, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(boot_language_code(env_from(r.env)), r.want);
  }
}

TEST(InitScripts, MainScriptQuotesTheStartAddress) {
  // Holds quotes and one backslash, the characters that would end or alter a JavaScript string if
  // they went in unescaped.
  std::string start = "https://app.orlim.example/app?q=\"x\"&p=a\\b";
  EXPECT_EQ(main_init_script(start, "fa", "/* bridge */\n"),
            "window.__VX_PANEL_URL=\"https://app.orlim.example/app?q=\\\"x\\\"&p=a\\\\b\";\n"
            "window.__VX_BOOT_LANG=\"fa\";\n"
            "window.__VX_SHELL_GATE=false;\n"
            "/* bridge */\n");
}

// An unknown language is an empty string, and still yields a complete assignment instead of a
// missing global.
TEST(InitScripts, EmptyLanguageAndSplash) {
  EXPECT_EQ(splash_init_script(""), "window.__VX_LANG=\"\";");
  EXPECT_EQ(splash_init_script("fa"), "window.__VX_LANG=\"fa\";");
  std::string main = main_init_script("https://app.orlim.example/", "", "B\n");
  EXPECT_EQ(main, "window.__VX_PANEL_URL=\"https://app.orlim.example/\";\nwindow.__VX_BOOT_LANG=\"\";\n"
                  "window.__VX_SHELL_GATE=false;\nB\n");
}

TEST(MainPage, HttpPrefixOpensTheAddressElseThePlaceholder) {
  struct Row {
    const char* name;
    const char* address;
    bool ok;
    bool external;
    const char* page;
  };
  // The "opened as parsed" row shows what the parser changes: the host is lower-cased, the default
  // port 443 is dropped and the space becomes %20. The placeholder rows return success with
  // external false; only an address that has the lower-case prefix and does not parse is an error.
  const Row rows[] = {
      {"start address", "https://app.orlim.example/app/remote-sensing?standalone=1",
       true, true, "https://app.orlim.example/app/remote-sensing?standalone=1"},
      {"opened as parsed", "https://APP.orlim.example:443/a b", true, true, "https://app.orlim.example/a%20b"},
      {"upper-case scheme gives the placeholder", "HTTPS://app.orlim.example/", true, false, "index.html"},
      {"leading space gives the placeholder", " https://app.orlim.example/", true, false, "index.html"},
      {"too short", "htt", true, false, "index.html"},
      {"empty", "", true, false, "index.html"},
      {"http prefix that does not parse", "httpx", false, false, ""},
      {"broken host", "https://[::1", false, false, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto page = choose_main_page(r.address);
    ASSERT_EQ(page.ok(), r.ok);
    if (!r.ok) {
      // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
      // parser's own detail open. The continue is needed because a failed result has no page to
      // read.
      EXPECT_EQ(page.error().rfind("invalid start address", 0), 0u) << page.error();
      continue;
    }
    EXPECT_EQ(page->external, r.external);
    EXPECT_EQ(page->page, r.page);
  }
}

TEST(CapturedHost, ParsedFormOrNone) {
  EXPECT_EQ(captured_host("https://APP.Orlim.Example:8443/x"), "app.orlim.example");
  EXPECT_EQ(captured_host("https://[::1"), std::nullopt);
  // The URL parser expands the short IPv4 form, so a page written either way gives the same host.
  EXPECT_EQ(captured_host("https://127.1/"), "127.0.0.1");
}

constexpr const char* kPanel = "https://app.orlim.example/app/remote-sensing?standalone=1&sv=1.0.1.52";

// The surroundings of one hook run. The callbacks made by env() capture this, so the object has to
// stay alive and in place while a SetupEnv from it is in use.
struct Hooked {
  explicit Hooked(std::string panel = kPanel) : shell(std::move(panel)) {}
  commands::ShellContext shell;
  // Built from shell, which must therefore stay declared above it: members are initialized in
  // declaration order.
  std::vector<commands::Family> families = shell_families(shell);
  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
  std::vector<std::string> watcher_started;
  std::vector<std::string> signin_calls;
  // Read when the sign-in callback runs, so a test may set it at any time before setup_shell.
  std::optional<std::string> handoff;
  // Read when env() is called; setting it afterwards has no effect on a SetupEnv already made.
  bool signin_on = false;
  std::vector<std::string> signout_watchers;
  SetupEnv env(std::map<std::string, std::string> vars = {{"LANG", "fa_IR.UTF-8"}}) {
    SetupEnv e{env_from(std::move(vars)),
               [this](const std::string& start) {
                 signin_calls.push_back(start);
                 return handoff;
               },
               [this](fw::Window main, fw::AppHandle app) -> Result<void> {
                 // Records "main app" only if the window is the main one and the application
                 // handle is not null.
                 watcher_started.push_back(main->label() + (app ? " app" : ""));
                 return {};
               }};
    // Left empty when off, which is the case in which setup_shell skips the signed-out watchers.
    if (signin_on) {
      e.signout_watchers = [this](const fw::Window& main, const std::string& start) -> Result<void> {
        signout_watchers.push_back(main->label() + " " + start);
        return {};
      };
    }
    return e;
  }
};

TEST(SetupShell, WindowsInitScriptsAndStates) {
  Hooked h;
  const std::string start = "https://app.orlim.example/app/remote-sensing?standalone=1&sv=1.0.1.52";
  ASSERT_TRUE(setup_shell(h.app, h.families, "T", start, h.env()).ok());

  EXPECT_TRUE(h.app->registry.get<UpdateSlot>());
  EXPECT_TRUE(h.app->registry.get<PlenorSlot>());
  // Registered, but with no download in it yet.
  EXPECT_FALSE(h.app->registry.get<UpdateSlot>()->download);

  ASSERT_EQ(h.app->created.size(), 2u);
  const fw::WindowSettings& splash = h.app->created[0];
  EXPECT_EQ(splash.label, "splash");
  EXPECT_FALSE(splash.external);
  EXPECT_EQ(splash.page, "splash.html");
  EXPECT_EQ(splash.title, "T");
  EXPECT_EQ(splash.width, 640);
  EXPECT_EQ(splash.height, 400);
  EXPECT_FALSE(splash.resizable);
  EXPECT_FALSE(splash.decorations);
  EXPECT_TRUE(splash.always_on_top);
  EXPECT_TRUE(splash.skip_taskbar);
  EXPECT_TRUE(splash.centered);
  EXPECT_TRUE(splash.visible);
  EXPECT_FALSE(splash.maximized);
  ASSERT_TRUE(splash.background);
  EXPECT_EQ(splash.background->r, 0);
  EXPECT_EQ(splash.background->a, 255);
  EXPECT_EQ(splash.init_scripts, std::vector<std::string>{"window.__VX_LANG=\"fa\";"});
  // Made first, its page asked for after the main page's.
  EXPECT_TRUE(splash.load_after_setup);

  const fw::WindowSettings& main = h.app->created[1];
  EXPECT_EQ(main.label, "main");
  EXPECT_TRUE(main.external);
  EXPECT_EQ(main.page, start);
  EXPECT_EQ(main.title, "T");
  EXPECT_EQ(main.width, 1280);
  EXPECT_EQ(main.height, 800);
  ASSERT_TRUE(main.min_size);
  EXPECT_EQ(main.min_size->first, 480);
  EXPECT_EQ(main.min_size->second, 360);
  EXPECT_TRUE(main.resizable);
  EXPECT_TRUE(main.decorations);
  EXPECT_FALSE(main.always_on_top);
  EXPECT_FALSE(main.skip_taskbar);
  EXPECT_FALSE(main.visible);
  EXPECT_TRUE(main.maximized);
  EXPECT_FALSE(main.native_drag_drop);
  EXPECT_FALSE(main.load_after_setup);
  EXPECT_FALSE(main.background);
  ASSERT_EQ(main.init_scripts.size(), 1u);
  // Compares the full script literally, so a change in the order of lines or in a line break shows
  // up here.
  EXPECT_EQ(main.init_scripts[0], "window.__VX_PANEL_URL=\"" + start + "\";\nwindow.__VX_BOOT_LANG=\"fa\";\n"
                                  "window.__VX_SHELL_GATE=false;\n" + std::string(kBridgeScript));

  // Media on, and the permission rule of the start address's host.
  EXPECT_TRUE(main.media_capture);
  ASSERT_TRUE(main.permission_decision);
  EXPECT_TRUE(main.permission_decision(fw::PermissionKind::UserMedia, start));
  // Same kind of request, other host: the handler kept the host of the start address.
  EXPECT_FALSE(main.permission_decision(fw::PermissionKind::UserMedia, std::string("https://evil.example/")));
  EXPECT_TRUE(h.app->windows["main"]->ops.empty());
  EXPECT_EQ(h.watcher_started, std::vector<std::string>{"main app"});
  EXPECT_TRUE(h.signout_watchers.empty());
}

// The prefix test is case-sensitive, so neither an external page nor a permission handler results;
// media capture is switched on regardless. The empty environment gives an empty boot language.
TEST(SetupShell, UpperCaseSchemeOpensThePlaceholderWithoutHandler) {
  Hooked h;
  ASSERT_TRUE(setup_shell(h.app, h.families, "T", "HTTPS://app.orlim.example/app", h.env({})).ok());
  const fw::WindowSettings& main = h.app->created.at(1);
  EXPECT_FALSE(main.external);
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(main.init_scripts.at(0).rfind("window.__VX_PANEL_URL=\"HTTPS://app.orlim.example/app\";\n"
                                          "window.__VX_BOOT_LANG=\"\";\n", 0),
            0u);
  EXPECT_TRUE(main.media_capture);
  EXPECT_FALSE(main.permission_decision);
  EXPECT_EQ(h.watcher_started.size(), 1u);
}

TEST(SetupShell, HandOffAddressOpensButGlobalsKeepTheStartAddress) {
  Hooked h;
  h.handoff = "https://app.orlim.example/api/sso/session?ticket=t&next=%2Fapp";
  // Even a start address that alone would give the placeholder page.
  ASSERT_TRUE(setup_shell(h.app, h.families, "T", "HTTPS://app.orlim.example/app", h.env()).ok());
  // Asked exactly once, with the start address as given, although that address alone would not
  // open as a page.
  EXPECT_EQ(h.signin_calls, std::vector<std::string>{"HTTPS://app.orlim.example/app"});
  const fw::WindowSettings& main = h.app->created.at(1);
  EXPECT_TRUE(main.external);
  EXPECT_EQ(main.page, *h.handoff);
  EXPECT_EQ(main.init_scripts.at(0).rfind("window.__VX_PANEL_URL=\"HTTPS://app.orlim.example/app\";\n", 0), 0u);
  // The handler follows the start address, which does not begin with "http".
  EXPECT_FALSE(main.permission_decision);
}

// The watchers receive the start address although the window opens the hand-off one.
TEST(SetupShell, SigninOnWatchesTheMainWindowWithTheStartAddress) {
  Hooked h;
  h.signin_on = true;
  h.handoff = "https://app.orlim.example/api/sso/session?ticket=t&next=%2F";
  const std::string start(kPanel);
  ASSERT_TRUE(setup_shell(h.app, h.families, "T", start, h.env()).ok());
  EXPECT_EQ(h.signout_watchers, std::vector<std::string>{"main " + start});
  EXPECT_EQ(h.watcher_started.size(), 1u);
}

// Three runs that stop at successive points: choosing the page, installing the signed-out
// watchers, starting the splash watcher.
TEST(SetupShell, FatalFailuresAreReturnedForTheStartToEnd) {
  Hooked bad_address;
  // Passes the "http" prefix test and then fails to parse.
  bad_address.handoff = "httpx";
  auto r = setup_shell(bad_address.app, bad_address.families, "T", std::string(kPanel), bad_address.env());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("invalid start address", 0), 0u) << r.error();

  Hooked no_thread;
  SetupEnv env = no_thread.env();
  env.signout_watchers = [](const fw::Window&, const std::string&) -> Result<void> {
    return Error{"cannot start the signed-out watcher thread"};
  };
  r = setup_shell(no_thread.app, no_thread.families, "T", std::string(kPanel), env);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "cannot start the signed-out watcher thread");
  // The splash watcher comes after the signed-out watchers, so their failure leaves it unstarted.
  EXPECT_TRUE(no_thread.watcher_started.empty());

  Hooked no_splash_thread;
  // Replaces env whole, so the failing signed-out watcher of the previous run is gone.
  env = no_splash_thread.env();
  env.start_watcher = [](fw::Window, fw::AppHandle) -> Result<void> { return Error{"no watcher"}; };
  r = setup_shell(no_splash_thread.app, no_splash_thread.families, "T", std::string(kPanel), env);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "no watcher");
}

// Hooked gets each row's panel, while the start address is the terminal app in every row. The
// system-monitor row thus expects SysmonState and no TerminalState, which a choice by start
// address would get wrong.
TEST(SetupShell, PanelStatesFollowThePanelAddress) {
  struct Row {
    const char* name;
    const char* panel;
    bool sysmon, terminal;
  };
  // "/myapp/terminal" contains "app/terminal" but not "/app/terminal", hence no match.
  const Row rows[] = {
      {"remote sensing", "https://app.orlim.example/app/remote-sensing?standalone=1&sv=1.0.1.52", false, false},
      {"terminal", "https://app.orlim.example/app/terminal", false, true},
      {"system monitor", "https://app.orlim.example/app/system-monitor?standalone=1", true, false},
      {"slash belongs to the test", "https://app.orlim.example/myapp/terminal", false, false},
      {"case-sensitive", "https://app.orlim.example/App/System-Monitor", false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Hooked h(r.panel);
    // The start address never decides.
    ASSERT_TRUE(setup_shell(h.app, h.families, "T", "https://app.orlim.example/app/terminal", h.env()).ok());
    EXPECT_TRUE(h.app->registry.get<UpdateSlot>());
    EXPECT_TRUE(h.app->registry.get<PlenorSlot>());
    EXPECT_EQ(static_cast<bool>(h.app->registry.get<SysmonState>()), r.sysmon);
    EXPECT_EQ(static_cast<bool>(h.app->registry.get<TerminalState>()), r.terminal);
  }
}

TEST(SetupShell, FirstRegistrationOfAStateWins) {
  Hooked h;
  auto earlier = std::make_shared<UpdateSlot>();
  h.app->registry.manage(earlier);
  ASSERT_TRUE(setup_shell(h.app, h.families, "T", std::string(kPanel), h.env()).ok());
  // Compares the pointers, so it proves that the very same object is kept; the duplicate does not
  // stop the other slot from being registered.
  EXPECT_EQ(h.app->registry.get<UpdateSlot>(), earlier);
  EXPECT_TRUE(h.app->registry.get<PlenorSlot>());
}

// A framework that refuses the splash but builds the main window.
class NoSplashApp : public FakeApp {
 public:
  Result<fw::Window> create_window(fw::WindowSettings settings) override {
    if (settings.label == "splash") return Error{"no splash"};
    return FakeApp::create_window(std::move(settings));
  }
};

TEST(SetupShell, SplashFailureIsDroppedMainFailureIsReturned) {
  Hooked h;
  h.app = std::make_shared<NoSplashApp>();
  ASSERT_TRUE(setup_shell(h.app, h.families, "T", std::string(kPanel), h.env()).ok());
  // The refused splash never reaches the fake's own create_window, so the main window is at index
  // 0 here.
  ASSERT_EQ(h.app->created.size(), 1u);
  EXPECT_EQ(h.app->created[0].label, "main");
  EXPECT_EQ(h.watcher_started.size(), 1u);

  Hooked failing;
  // The error checked below has to be the main window's, since setup_shell drops a splash failure;
  // it returns before the watcher starts.
  failing.app->fail_create = true;
  auto r = setup_shell(failing.app, failing.families, "T", std::string(kPanel), failing.env());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "window creation failed");
  EXPECT_TRUE(failing.watcher_started.empty());
}

}  // namespace
}  // namespace orlim
