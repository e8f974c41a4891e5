#include "main/families.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "build_config.hpp"
#include "commands/gates.hpp"
#include "manifest/app_context.hpp"
#include "manifest/data_tables.hpp"

namespace orlim {
namespace {

// The facts every family declares in its own table, by family name.
const std::map<std::string, commands::FamilyFacts>& facts() {
  static const auto* const by_name = [] {
    auto* out = new std::map<std::string, commands::FamilyFacts>;
    commands::ShellContext shell("https://app.orlim.example/app/remote-sensing");
    for (const auto& family : shell_families(shell)) out->emplace(std::string(family.facts.name), family.facts);
    return out;
  }();
  return *by_name;
}

const commands::FamilyFacts& of(const char* family) { return facts().at(family); }

const char* kFileManager = "file commands are only available in the File Manager app";
const char* kOptimizer = "pc optimizer commands are only available in the PC Optimizer app";
const char* kSecurity = "security suite commands are only available in the Security Suite app";
const char* kSysmon = "system monitor commands are only available in the System Monitor app";
const char* kTerminal = "terminal commands are only available in the Terminal app";
const char* kRemote = "not the remote-desktop app";

// Which gates pass for a panel address: file manager, optimizer, security, sysmon,
// terminal, remote desktop.
struct GateRow {
  const char* name;
  const char* panel;
  bool fm, opt, sec, sys, term, rd;
};

TEST(FamilyFacts, GatesFollowThePanelAddressAlone) {
  const GateRow rows[] = {
      {"remote sensing build passes none", "https://app.orlim.example/app/remote-sensing?standalone=1&sv=1.0.1.52",
       false, false, false, false, false, false},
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
  struct Gate {
    const char* family;
    bool GateRow::*opens;
    const char* refusal;
  };
  const Gate gates[] = {
      {"file_manager", &GateRow::fm, kFileManager},     {"pc_optimizer", &GateRow::opt, kOptimizer},
      {"security_suite", &GateRow::sec, kSecurity},     {"system_monitor", &GateRow::sys, kSysmon},
      {"terminal", &GateRow::term, kTerminal},          {"remote_desktop", &GateRow::rd, kRemote},
  };
  for (const auto& r : rows) {
    for (const auto& g : gates) {
      SCOPED_TRACE(std::string(r.name) + ", " + g.family);
      auto open = require_own_panel(r.panel, of(g.family));
      EXPECT_EQ(open.ok(), r.*g.opens);
      EXPECT_EQ(is_own_panel(r.panel, of(g.family)), r.*g.opens);
      if (!open) {
        EXPECT_EQ(open.error(), g.refusal);
      }
    }
  }
  // The shell's own families and the installer work in every build.
  for (const char* family : {"window", "tts", "update", "signin", "plenor"}) {
    EXPECT_TRUE(require_own_panel("https://app.orlim.example/app/remote-sensing", of(family)).ok()) << family;
  }
}

std::vector<std::string> split_commas(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string item; std::getline(in, item, ',');) out.push_back(item);
  return out;
}

// Every family with a panel of its own is reachable through a build variant, and every
// variant serves a family.
TEST(FamilyFacts, EachPanelIsABuildVariant) {
  std::set<std::string> panel_paths;
  for (const auto& [name, f] : facts())
    if (!f.app_path.empty()) panel_paths.insert(std::string(f.app_path));
  std::set<std::string> variant_paths;
  for (const std::string& variant : split_commas(ORLIM_PANEL_VARIANTS)) variant_paths.insert("/app/" + variant);
  EXPECT_EQ(panel_paths, variant_paths);
}

// The main window on the platform host gets the suite's and the optimizer's commands in
// their own builds only; every other build keeps the capability's tables.
TEST(FamilyFacts, OwnPanelBuildsOpenOnlyTheFamiliesNoGrantCovers) {
  const std::map<std::string, std::string> opened_by = {{"security-suite", "security_suite"},
                                                        {"pc-optimizer", "pc_optimizer"}};
  const manifest::AppContext plain = manifest::build_app_context(manifest::embedded_assets());
  commands::ShellContext shell("https://app.orlim.example/app/remote-sensing");
  const auto families = shell_families(shell);
  std::vector<std::string> variants = split_commas(ORLIM_PANEL_VARIANTS);
  variants.push_back("remote-sensing");
  for (const std::string& variant : variants) {
    SCOPED_TRACE(variant);
    const std::string panel = "https://" + std::string(build::kPlatformHost) + "/app/" + variant + "?standalone=1";
    manifest::AppContext ctx = manifest::build_app_context(manifest::embedded_assets());
    ASSERT_TRUE(grant_own_panel_families(ctx.access, families, panel).ok());
    std::set<std::string> added;
    for (const auto& [name, entries] : ctx.access.allowed)
      if (!plain.access.allowed.contains(name)) added.insert(name);
    std::set<std::string> expected;
    if (auto it = opened_by.find(variant); it != opened_by.end()) {
      for (std::size_t i = 0; i < manifest::data::kCommandCount; ++i) {
        const auto& row = manifest::data::kCommands[i];
        if (row.family == it->second) expected.insert(row.name);
      }
      ASSERT_FALSE(expected.empty());
    }
    EXPECT_EQ(added, expected);
  }
}

}  // namespace
}  // namespace orlim
