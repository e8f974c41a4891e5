#include "commands/gates.hpp"

#include <gtest/gtest.h>

#include "testing/fakes.hpp"

namespace orlim {
namespace {

constexpr const char* kPanel = "https://app.orlim.example/app/remote-sensing?standalone=1&sv=1.0.1.52";

const char* kFileManager = "file commands are only available in the File Manager app";
const char* kOptimizer = "pc optimizer commands are only available in the PC Optimizer app";
const char* kSecurity = "security suite commands are only available in the Security Suite app";
const char* kSysmon = "system monitor commands are only available in the System Monitor app";
const char* kTerminal = "terminal commands are only available in the Terminal app";

// Which gates pass for a panel address: file manager, optimizer, security, sysmon,
// terminal, remote desktop.
struct GateRow {
  const char* name;
  const char* panel;
  bool fm, opt, sec, sys, term, rd;
};

TEST(Gates, FollowThePanelAddressAlone) {
  const GateRow rows[] = {
      {"remote sensing build passes none", kPanel, false, false, false, false, false, false},
      {"terminal panel", "https://app.orlim.example/app/terminal", false, false, false, false, true, false},
      {"terminal-pro still contains the path", "https://app.orlim.example/app/terminal-pro", false, false, false,
       false, true, false},
      {"path only in the query", "https://app.orlim.example/app/remote-sensing?next=/app/terminal", false, false,
       false, false, true, false},
      {"upper case passes nothing", "https://app.orlim.example/App/Terminal", false, false, false, false, false,
       false},
      {"slash belongs to the test", "https://app.orlim.example/myapp/terminal", false, false, false, false, false,
       false},
      {"file manager", "https://app.orlim.example/app/file-manager", true, false, false, false, false, false},
      {"pc optimizer", "https://app.orlim.example/app/pc-optimizer", false, true, false, false, false, false},
      {"security suite", "https://app.orlim.example/app/security-suite", false, false, true, false, false, false},
      {"system monitor", "https://app.orlim.example/app/system-monitor", false, false, false, true, false, false},
      {"remote desktop", "https://app.orlim.example/app/remote-desktop", false, false, false, false, false, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto fm = require_file_manager_app(r.panel);
    auto opt = require_pc_optimizer_app(r.panel);
    auto sec = require_security_suite_app(r.panel);
    auto sys = require_system_monitor_app(r.panel);
    auto term = require_terminal_app(r.panel);
    EXPECT_EQ(fm.ok(), r.fm);
    EXPECT_EQ(opt.ok(), r.opt);
    EXPECT_EQ(sec.ok(), r.sec);
    EXPECT_EQ(sys.ok(), r.sys);
    EXPECT_EQ(term.ok(), r.term);
    EXPECT_EQ(require_remote_desktop_app(r.panel), r.rd);
    if (!fm) {
      EXPECT_EQ(fm.error(), kFileManager);
    }
    if (!opt) {
      EXPECT_EQ(opt.error(), kOptimizer);
    }
    if (!sec) {
      EXPECT_EQ(sec.error(), kSecurity);
    }
    if (!sys) {
      EXPECT_EQ(sys.error(), kSysmon);
    }
    if (!term) {
      EXPECT_EQ(term.error(), kTerminal);
    }
  }
}

TEST(OwnPage, OnlyMainOnHttpsOnThePanelHost) {
  struct Row {
    const char* name;
    std::optional<std::string> url;
    const char* label;
    bool own;
  };
  const Row rows[] = {
      {"panel page", "https://app.orlim.example/app/remote-sensing", "main", true},
      {"any path, query and fragment", "https://app.orlim.example/other?x=1#top", "main", true},
      {"port 8443", "https://app.orlim.example:8443/app/remote-sensing", "main", true},
      {"user info", "https://user:pw@app.orlim.example/", "main", true},
      {"upper-case host", "https://APP.Orlim.Example/app", "main", true},
      {"upper-case scheme", "HTTPS://app.orlim.example/app", "main", true},
      {"http", "http://app.orlim.example/app/remote-sensing", "main", false},
      {"another host", "https://evil.example/app/remote-sensing", "main", false},
      {"subdomain", "https://x.app.orlim.example/", "main", false},
      {"parent domain", "https://orlim.example/", "main", false},
      {"local page", "orlim://localhost/index.html", "main", false},
      {"about:blank", "about:blank", "main", false},
      {"unparsable", "https://[::1", "main", false},
      {"no page", std::nullopt, "main", false},
      {"label Main", "https://app.orlim.example/", "Main", false},
      {"label private-1", "https://app.orlim.example/", "private-1", false},
      {"label orlim-battle-1", "https://app.orlim.example/", "orlim-battle-1", false},
      {"label main with a space", "https://app.orlim.example/", "main ", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(is_own_page(kPanel, r.url, r.label), r.own);
  }
}

TEST(OwnPage, UnparsablePanelAddressIsNeverOwn) {
  EXPECT_FALSE(is_own_page("not a url", std::string("https://app.orlim.example/"), "main"));
}

TEST(OwnPage, AsksTheWindowAfresh) {
  const std::string panel(kPanel);
  auto w = std::make_shared<fw::testing::FakeWindow>("main", panel);
  fw::Window window = w;
  EXPECT_TRUE(is_own_page(panel, window));
  w->set_url(std::string("https://elsewhere.example/"));
  EXPECT_FALSE(is_own_page(panel, window));
  w->set_url(panel);
  EXPECT_TRUE(is_own_page(panel, window));
  w->alive = false;
  EXPECT_FALSE(is_own_page(panel, window));
  EXPECT_FALSE(is_own_page(panel, fw::Window{}));
}

}  // namespace
}  // namespace orlim
