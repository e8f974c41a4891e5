#include "window/window_commands.hpp"
#include "testing/files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "testing/fakes.hpp"
#include "commands/gates.hpp"
#include "window/splash_watcher.hpp"

namespace orlim {
namespace {

using fw::testing::FakeApp;
using fw::testing::FakeWindow;
using Ops = std::vector<std::string>;

constexpr const char* kPanel = "https://app.orlim.example/app/remote-sensing?standalone=1&sv=1.0.1.52";
// Stands for the page script that the shell hands to every panel window.
constexpr std::string_view kBridgeScript = "/* bridge */";
const std::string kRequestFailed = kWindowRequestFailedText;

TEST(WindowCtl, EachOpRequestsItsOperationsAndCountsOne) {
  struct Row {
    const char* op;
    const char* failing;  // operation whose hand-over fails, or ""
    Ops ops;
    bool ok;
  };
  const Row rows[] = {
      {"size", "", {"set_fullscreen false", "unmaximize", "set_size 1280x800", "center"}, true},
      {"size", "set_fullscreen", {"set_fullscreen false", "unmaximize", "set_size 1280x800", "center"}, true},
      {"size", "unmaximize", {"set_fullscreen false", "unmaximize", "set_size 1280x800", "center"}, true},
      {"size", "center", {"set_fullscreen false", "unmaximize", "set_size 1280x800", "center"}, true},
      {"size", "set_size", {"set_fullscreen false", "unmaximize", "set_size 1280x800"}, false},
      {"close", "", {"close"}, true},
      {"close", "close", {"close"}, false},
      {"front", "", {"show", "set_focus"}, true},
      {"front", "show", {"show", "set_focus"}, true},
      {"front", "set_focus", {"show", "set_focus"}, false},
      {"ontop", "", {"set_always_on_top true"}, true},
      {"notontop", "", {"set_always_on_top false"}, true},
      {"notontop", "set_always_on_top", {"set_always_on_top false"}, false},
      {"framed", "", {"set_decorations true"}, true},
      {"frameless", "", {"set_decorations false"}, true},
      {"frameless", "set_decorations", {"set_decorations false"}, false},
      {"maximize", "", {"maximize"}, true},
      {"maximize", "maximize", {"maximize"}, false},
      {"minimize", "", {"minimize"}, true},
      {"minimize", "minimize", {"minimize"}, false},
      {"fullscreen", "", {"set_fullscreen true"}, true},
      {"fullscreen", "set_fullscreen", {"set_fullscreen true"}, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.op) + " failing " + r.failing);
    FakeWindow w("main");
    if (*r.failing) w.failing.insert(r.failing);
    auto result = window_ctl(w, r.op, std::nullopt, std::nullopt);
    EXPECT_EQ(w.ops, r.ops);
    EXPECT_EQ(result.ok(), r.ok);
    if (!r.ok) {
      EXPECT_EQ(result.error(), kRequestFailed);
    }
  }
}

TEST(WindowCtl, UnknownOpsDoNothing) {
  for (const char* op : {"Size", "size ", " size", "", "FRONT", "hide", "close\n"}) {
    SCOPED_TRACE(op);
    FakeWindow w("main");
    auto result = window_ctl(w, op, 100.0, 100.0);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "orlim_window_ctl: unknown op");
    EXPECT_TRUE(w.ops.empty());
  }
}

TEST(WindowCtl, SizeIsClampedTo320By240UpTo7680By4320) {
  struct Row {
    std::optional<double> w, h;
    const char* set;
  };
  const Row rows[] = {
      {100.0, std::nullopt, "set_size 320x800"},
      {10000.0, std::nullopt, "set_size 7680x800"},
      {1024.5, std::nullopt, "set_size 1024.5x800"},
      {std::nullopt, 100.0, "set_size 1280x240"},
      {std::nullopt, 5000.0, "set_size 1280x4320"},
      {-5.0, -5.0, "set_size 320x240"},
      {320.0, 240.0, "set_size 320x240"},
      {7680.0, 4320.0, "set_size 7680x4320"},
      {1e300, 600.25, "set_size 7680x600.25"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.set);
    FakeWindow w("main");
    ASSERT_TRUE(window_ctl(w, "size", r.w, r.h).ok());
    EXPECT_EQ(w.ops, (Ops{"set_fullscreen false", "unmaximize", r.set, "center"}));
  }
}

TEST(WindowLabel, FilteredToAsciiWordCharactersAndCut) {
  struct Row {
    const char* name;
    std::optional<std::string> label;
    std::string want;
  };
  const Row rows[] = {
      {"kept", "orlim-battle-1", "orlim-battle-1"},
      {"space and bang dropped", "my window!", "mywindow"},
      {"sixty letters become 48", std::string(60, 'a'), std::string(48, 'a')},
      {"exactly 48", std::string(48, 'b'), std::string(48, 'b')},
      {"cut counts kept characters", "!!" + std::string(50, 'c'), std::string(48, 'c')},
      {"Persian letters only", "بازی", "orlim-game"},
      {"punctuation only", "!@#$%", "orlim-game"},
      {"empty", "", "orlim-game"},
      {"absent", std::nullopt, "orlim-game"},
      {"mixed scripts", "بازی_game-2", "_game-2"},
      {"non-ASCII digit dropped", "w\xd9\xa1", "w"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(window_label_from(r.label), r.want);
  }
}

TEST(OpenWindow, OnlyHttpsOnThePlatformHost) {
  struct Row {
    const char* name;
    const char* url;
    const char* error;  // "" when accepted
    const char* page;
  };
  const Row rows[] = {
      {"same host", "https://app.orlim.example/app/games/x", "", "https://app.orlim.example/app/games/x"},
      {"port 8443", "https://app.orlim.example:8443/g", "", "https://app.orlim.example:8443/g"},
      {"upper-case host loads parsed", "https://APP.orlim.example/g", "", "https://app.orlim.example/g"},
      {"spaces around", "  https://app.orlim.example/g  ", "", "https://app.orlim.example/g"},
      {"http", "http://app.orlim.example/g", "orlim_open_window: foreign host refused", ""},
      {"other host", "https://evil.example/g", "orlim_open_window: foreign host refused", ""},
      {"globe host", "https://gelmo.orlim.example/", "orlim_open_window: foreign host refused", ""},
      {"bare word", "games", "orlim_open_window: bad address", ""},
      {"relative path", "/app/games", "orlim_open_window: bad address", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    FakeApp app;
    auto result = open_window(app, kPanel, kBridgeScript, r.url, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    if (*r.error) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), r.error);
      EXPECT_TRUE(app.created.empty());
      continue;
    }
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_EQ(app.created.size(), 1u);
    EXPECT_TRUE(app.created[0].external);
    EXPECT_EQ(app.created[0].page, r.page);
  }
}

TEST(OpenWindow, NoPanelAddress) {
  FakeApp app;
  auto result = open_window(app, "", kBridgeScript, "https://app.orlim.example/", std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt);
  EXPECT_EQ(result.error(), "orlim_open_window: no panel address");
}

TEST(OpenWindow, NewWindowSettings) {
  struct Row {
    const char* name;
    std::optional<double> w, h;
    std::optional<std::string> label, title;
    const char* want_label;
    double want_w, want_h;
    const char* want_title;
  };
  const Row rows[] = {
      {"defaults", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "orlim-game", 1280, 800, "اورلیم"},
      {"small size clamped", 100.0, 100.0, "g1", "Game", "g1", 480, 360, "Game"},
      {"large size clamped", 9000.0, 9000.0, "g2", "", "g2", 7680, 4320, ""},
      {"fraction kept", 1024.5, 700.5, "my window!", std::nullopt, "mywindow", 1024.5, 700.5, "اورلیم"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    FakeApp app;
    ASSERT_TRUE(open_window(app, kPanel, kBridgeScript, "https://app.orlim.example:8443/other?x=1", r.w, r.h, r.label, r.title).ok());
    ASSERT_EQ(app.created.size(), 1u);
    const auto& settings = app.created[0];
    EXPECT_EQ(settings.label, r.want_label);
    EXPECT_EQ(settings.width, r.want_w);
    EXPECT_EQ(settings.height, r.want_h);
    EXPECT_EQ(settings.title, r.want_title);
    EXPECT_TRUE(settings.focus);
    EXPECT_TRUE(settings.visible);
    // The built-in panel address, not the requested one.
    EXPECT_EQ(settings.init_scripts,
              Ops{std::string("window.__VX_PANEL_URL=\"") + kPanel + "\";\n" + std::string(kBridgeScript)});
    EXPECT_EQ(app.windows[settings.label]->ops, Ops{"set_focus"});
  }
}

TEST(OpenWindow, ExistingLabelIsOnlyBroughtForward) {
  FakeApp app;
  auto main = std::make_shared<FakeWindow>("main", std::string("https://app.orlim.example/app"));
  app.windows["main"] = main;
  ASSERT_TRUE(open_window(app, kPanel, kBridgeScript, "https://app.orlim.example/other", 100.0, 100.0, "main", "x").ok());
  EXPECT_TRUE(app.created.empty());
  EXPECT_EQ(main->ops, (Ops{"show", "set_focus"}));
  EXPECT_EQ(main->current_url(), "https://app.orlim.example/app");

  main->failing = {"show", "set_focus"};
  EXPECT_TRUE(open_window(app, kPanel, kBridgeScript, "https://app.orlim.example/", std::nullopt, std::nullopt, "main", std::nullopt).ok());
}

TEST(OpenWindow, BuilderFailureIsAnswered) {
  FakeApp app;
  app.fail_create = true;
  auto result = open_window(app, kPanel, kBridgeScript, "https://app.orlim.example/", std::nullopt, std::nullopt, "x", std::nullopt);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "window creation failed");
}

// A fake program that writes its arguments, one a line, into a file.
class AppWindowProgram : public ::testing::Test {
 protected:
  ::orlim::testing::ScratchDir scratch{"orlim-open-app"};
  void SetUp() override {
    dir_ = scratch.path();
    script_ = dir_ + "/fake-shell";
    // Written under a temporary name first, so a reader never sees half a file.
    std::ofstream(script_) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" << dir_ << "/tmp.$$\"\nmv \"" << dir_
                           << "/tmp.$$\" \"" << dir_ << "/argv.$$\"\n";
    chmod(script_.c_str(), 0755);
  }

  std::function<Result<std::string>()> program() {
    return [this]() -> Result<std::string> {
      ++lookups_;
      return script_;
    };
  }
  // Waits for `n` runs of the program and answers their argument files.
  std::vector<std::string> runs(size_t n) {
    std::vector<std::string> out;
    for (int i = 0; i < 500 && out.size() < n; ++i) {
      out.clear();
      std::string list = dir_ + "/list";
      std::system(("ls '" + dir_ + "' | grep '^argv\\.[0-9]' > '" + list + "'").c_str());
      std::ifstream names(list);
      for (std::string name; std::getline(names, name);) {
        std::stringstream body;
        body << std::ifstream(dir_ + "/" + name).rdbuf();
        out.push_back(body.str());
      }
      if (out.size() < n) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return out;
  }

  std::string dir_, script_;
  int lookups_ = 0;
};

TEST_F(AppWindowProgram, StartsTheProgramWithTheParsedAddress) {
  ASSERT_TRUE(open_app_window(kPanel, "https://APP.Orlim.Example/app/terminal?x=1", program()).ok());
  auto got = runs(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "1\nhttps://app.orlim.example/app/terminal?x=1\n");
}

TEST_F(AppWindowProgram, TwoCallsTwoProcesses) {
  ASSERT_TRUE(open_app_window(kPanel, "https://app.orlim.example/a", program()).ok());
  ASSERT_TRUE(open_app_window(kPanel, "https://app.orlim.example/a", program()).ok());
  EXPECT_EQ(runs(2).size(), 2u);
}

TEST_F(AppWindowProgram, RefusalsStartNothing) {
  struct Row {
    const char* panel;
    const char* url;
    const char* error;
  };
  const Row rows[] = {
      {kPanel, "https://evil.example/app", "foreign host refused"},
      {kPanel, "http://app.orlim.example/app", "foreign host refused"},
      {kPanel, "not an address", "bad address"},
      {"", "https://app.orlim.example/", "orlim_open_app_window: no panel address"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.url);
    auto result = open_app_window(r.panel, r.url, program());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), r.error);
  }
  EXPECT_EQ(lookups_, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(runs(0).empty());
}

TEST_F(AppWindowProgram, MissingProgramAnswersTheSystemError) {
  auto result = open_app_window(kPanel, "https://app.orlim.example/", [this]() -> Result<std::string> {
    return dir_ + "/no-such-program";
  });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "No such file or directory (os error 2)");

  auto lookup_failed = open_app_window(kPanel, "https://app.orlim.example/",
                                       []() -> Result<std::string> { return Error{"Permission denied (os error 13)"}; });
  EXPECT_EQ(lookup_failed.error(), "Permission denied (os error 13)");
}

TEST(GateAndReady, OnlyTheOwnPageInMain) {
  const std::string own(kPanel);
  struct Row {
    const char* name;
    const char* label;
    std::optional<std::string> url;
    bool own;
  };
  const Row rows[] = {
      {"main on the panel page", "main", own, true},
      {"private window", "private-1", own, false},
      {"main on another host", "main", std::string("https://evil.example/"), false},
      {"main on a local page", "main", std::string("orlim://localhost/index.html"), false},
      {"main before its first commit", "main", std::nullopt, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto w = std::make_shared<FakeWindow>(r.label, r.url);
    auto gate = gate_open(kPanel, w);
    EXPECT_EQ(gate.ok(), r.own);
    EXPECT_EQ(w->ops, r.own ? Ops{"show"} : Ops{});
    if (!r.own) {
      EXPECT_EQ(gate.error(), "gate: not the application's own page");
    }

    std::atomic<bool> page_ready{false};
    auto ready = app_ready(kPanel, w, page_ready);
    EXPECT_EQ(ready.ok(), r.own);
    EXPECT_EQ(page_ready.load(), r.own);
    if (!r.own) {
      EXPECT_EQ(ready.error(), "ready: not the application's own page");
    }
  }
}

TEST(GateAndReady, RepeatedCallsAndFailedShow) {
  auto w = std::make_shared<FakeWindow>("main", std::string(kPanel));
  EXPECT_TRUE(gate_open(kPanel, w).ok());
  EXPECT_TRUE(gate_open(kPanel, w).ok());
  EXPECT_EQ(w->ops, (Ops{"show", "show"}));
  w->failing = {"show"};
  EXPECT_EQ(gate_open(kPanel, w).error(), kRequestFailed);

  std::atomic<bool> page_ready{false};
  EXPECT_TRUE(app_ready(kPanel, w, page_ready).ok());
  EXPECT_TRUE(app_ready(kPanel, w, page_ready).ok());
  EXPECT_TRUE(page_ready.load());
}

}  // namespace
}  // namespace orlim
