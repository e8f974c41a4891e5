// The window and readiness commands as the invoke handler calls them: parameters read in
// their fixed order, one answer each.
#include <gtest/gtest.h>

#include "testing/fakes.hpp"
#include "commands/shell_context.hpp"
#include "window/window_commands.hpp"

namespace orlim {
namespace {

using fw::testing::FakeApp;
using fw::testing::FakeWindow;
using json = nlohmann::json;

constexpr const char* kPanel = "https://app.orlim.example/app/remote-sensing?standalone=1&sv=1.0.1.52";

struct Call {
  commands::ShellContext shell{kPanel};
  commands::Family family = window_family(shell, "/* bridge */");
  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
  std::shared_ptr<FakeWindow> window;
  std::vector<Result<json>> answers;

  // Runs the named command of the window family on the call.
  void run(const char* command, json args, bool with_window = true) {
    commands::find_command(family, command)->run(make(command, std::move(args), with_window));
  }
  fw::Invocation make(const char* command, json args, bool with_window = true) {
    if (!window) window = std::make_shared<FakeWindow>("main", std::string(kPanel));
    fw::Invocation inv;
    inv.command = command;
    inv.payload.value = std::move(args);
    if (with_window) inv.window = window;
    inv.app = app;
    inv.responder = fw::Responder([this](Result<json> r) { answers.push_back(std::move(r)); });
    return inv;
  }
  // The single answer: its error text, or "ok <json>".
  std::string answer() const {
    if (answers.size() != 1) return "answers: " + std::to_string(answers.size());
    return answers[0].ok() ? "ok " + answers[0].value().dump() : answers[0].error();
  }
};


TEST(WindowAdapters, ParametersInOrderFirstFailureAnswers) {
  const std::string not_a_window = "current webview is not a WebviewWindow";
  struct Row {
    const char* name;
    const char* command;
    json args;
    bool with_window;
    std::string want;  // exact answer, or a prefix ending in ": "
    std::vector<std::string> ops;
  };
  const Row rows[] = {
      {"ctl without a window", "orlim_window_ctl", {{"op", "close"}}, false, not_a_window, {}},
      {"ctl without op", "orlim_window_ctl", json::object(), true,
       "invalid args `op` for command `orlim_window_ctl`: command orlim_window_ctl missing required key op", {}},
      {"ctl op null", "orlim_window_ctl", {{"op", nullptr}}, true, "invalid args `op` for command `orlim_window_ctl`: ",
       {}},
      {"close with a text width", "orlim_window_ctl", {{"op", "close"}, {"width", "wide"}}, true,
       "invalid args `width` for command `orlim_window_ctl`: ", {}},
      {"bad height before the unknown op", "orlim_window_ctl", {{"op", "Size"}, {"height", true}}, true,
       "invalid args `height` for command `orlim_window_ctl`: ", {}},
      {"unknown op", "orlim_window_ctl", {{"op", "Size"}}, true, "orlim_window_ctl: unknown op", {}},
      {"size with width 100", "orlim_window_ctl", {{"op", "size"}, {"width", 100}, {"height", nullptr}}, true,
       "ok null", {"set_fullscreen false", "unmaximize", "set_size 320x800", "center"}},
      {"close", "orlim_window_ctl", {{"op", "close"}, {"extra", 1}}, true, "ok null", {"close"}},
      {"gate from main's own page", "orlim_gate_open", json::object(), true, "ok null", {"show"}},
      {"gate without a window", "orlim_gate_open", json::object(), false, not_a_window, {}},
      {"ready from main's own page", "orlim_app_ready", json::object(), true, "ok null", {}},
      {"ready without a window", "orlim_app_ready", json::object(), false, not_a_window, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Call c;
    c.run(r.command, r.args, r.with_window);
    std::string got = c.answer();
    if (r.want.size() > 2 && r.want.substr(r.want.size() - 2) == ": ") {
      EXPECT_TRUE(got.starts_with(r.want)) << got;
    } else {
      EXPECT_EQ(got, r.want);
    }
    EXPECT_EQ(c.window->ops, r.ops);
  }
}

TEST(WindowAdapters, OpenWindowReadsAllFiveThenOpens) {
  Call c;
  c.run("orlim_open_window", {{"url", "https://app.orlim.example/g"}, {"title", 5}});
  EXPECT_TRUE(c.answer().starts_with("invalid args `title` for command `orlim_open_window`: ")) << c.answer();
  EXPECT_TRUE(c.app->created.empty());

  Call open;
  open.run("orlim_open_window", {{"url", std::string(kPanel)}, {"label", nullptr},
                                                         {"title", nullptr}, {"width", 100}});
  EXPECT_EQ(open.answer(), "ok null");
  ASSERT_EQ(open.app->created.size(), 1u);
  EXPECT_EQ(open.app->created[0].label, "orlim-game");
  EXPECT_EQ(open.app->created[0].title, "اورلیم");
  EXPECT_EQ(open.app->created[0].width, 480);

  Call foreign;
  foreign.run("orlim_open_window", {{"url", "https://evil.example/"}});
  EXPECT_EQ(foreign.answer(), "orlim_open_window: foreign host refused");
}

TEST(WindowAdapters, OpenAppWindowRefusesBeforeStartingAnything) {
  Call missing;
  missing.run("orlim_open_app_window", json::object());
  EXPECT_EQ(missing.answer(),
            "invalid args `url` for command `orlim_open_app_window`: command orlim_open_app_window missing required "
            "key url");
  Call foreign;
  foreign.run("orlim_open_app_window", {{"url", "https://evil.example/"}});
  EXPECT_EQ(foreign.answer(), "foreign host refused");
  Call bad;
  bad.run("orlim_open_app_window", {{"url", "nowhere"}});
  EXPECT_EQ(bad.answer(), "bad address");
}

TEST(WindowAdapters, ReadyFromAnotherWindowLeavesTheFlag) {
  Call c;
  c.window = std::make_shared<FakeWindow>("private-1", std::string(kPanel));
  c.run("orlim_app_ready", json::object());
  EXPECT_EQ(c.answer(), "ready: not the application's own page");
  EXPECT_FALSE(c.shell.page_ready.load());

  Call gate;
  gate.window = std::make_shared<FakeWindow>("private-1", std::string(kPanel));
  gate.run("orlim_gate_show", json::object());
  EXPECT_EQ(gate.answer(), "gate: not the application's own page");
  EXPECT_TRUE(gate.window->ops.empty());
}

}  // namespace
}  // namespace orlim
