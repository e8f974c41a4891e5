#include "main/startup_choices.hpp"

#include <gtest/gtest.h>

namespace orlim {
namespace {

constexpr const char* kPanel = "https://app.orlim.example/app/remote-sensing?standalone=1&sv=1.0.1.52";
constexpr const char* kPersian = "سنجش از دور";
constexpr const char* kEnglish = "Remote Sensing";

TEST(WebkitSwitches, OnlyUnsetOnesBecomeOne) {
  struct Row {
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<std::string> set;
  };
  const Row rows[] = {
      {"both unset", {}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"}},
      {"empty is kept", {{"WEBKIT_DISABLE_DMABUF_RENDERER", ""}}, {"WEBKIT_DISABLE_COMPOSITING_MODE"}},
      {"zero is kept", {{"WEBKIT_DISABLE_COMPOSITING_MODE", "0"}}, {"WEBKIT_DISABLE_DMABUF_RENDERER"}},
      {"both set", {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}, {"WEBKIT_DISABLE_COMPOSITING_MODE", ""}}, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(webkit_switches_to_set(env_from(r.env)), r.set);
  }
}

TEST(StartUrl, OnlyHttpsOnThePanelHostAsTyped) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string want;
  };
  const Row rows[] = {
      {"no argument", {"orlim-shell"}, kPanel},
      {"other port", {"orlim-shell", "https://app.orlim.example:8443/app/x"}, "https://app.orlim.example:8443/app/x"},
      {"user name", {"orlim-shell", "https://me@app.orlim.example/"}, "https://me@app.orlim.example/"},
      {"other path", {"orlim-shell", "https://app.orlim.example/app/file-manager"},
       "https://app.orlim.example/app/file-manager"},
      {"upper-case scheme and host kept", {"orlim-shell", "HTTPS://APP.ORLIM.EXAMPLE/app"},
       "HTTPS://APP.ORLIM.EXAMPLE/app"},
      {"surrounding spaces kept", {"orlim-shell", "  https://app.orlim.example/app  "},
       "  https://app.orlim.example/app  "},
      {"http refused", {"orlim-shell", "http://app.orlim.example/app"}, kPanel},
      {"other host refused", {"orlim-shell", "https://evil.example/app"}, kPanel},
      {"subdomain refused", {"orlim-shell", "https://x.app.orlim.example/"}, kPanel},
      {"relative path refused", {"orlim-shell", "/app/remote-sensing"}, kPanel},
      {"option refused", {"orlim-shell", "--orlim-signout=1"}, kPanel},
      {"unparsable refused", {"orlim-shell", "https://[::1"}, kPanel},
      {"not UTF-8 refused", {"orlim-shell", "https://app.orlim.example/\xff"}, kPanel},
      {"third argument ignored", {"orlim-shell", "x", "https://app.orlim.example/app"}, kPanel},
      {"empty argument", {"orlim-shell", ""}, kPanel},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(choose_start_url(r.args, kPanel), r.want);
  }
}

TEST(StartUrl, UnparsablePanelFallsBackToIt) {
  EXPECT_EQ(choose_start_url({"orlim-shell", "https://app.orlim.example/"}, "no panel"), "no panel");
}

TEST(WindowTitle, FollowsTheUsersLanguage) {
  struct Row {
    const char* name;
    std::map<std::string, std::string> env;
    const char* want;
  };
  const Row rows[] = {
      {"LANG fa_IR.UTF-8", {{"LANG", "fa_IR.UTF-8"}}, kPersian},
      {"LC_ALL wins", {{"LANG", "fa_IR.UTF-8"}, {"LC_ALL", "en_US.UTF-8"}}, kEnglish},
      {"empty LC_ALL skipped", {{"LC_ALL", ""}, {"LANG", "fa_IR.UTF-8"}}, kPersian},
      {"blank LC_ALL skipped", {{"LC_ALL", " \t"}, {"LANG", "fa_IR.UTF-8"}}, kPersian},
      {"LC_MESSAGES before LANG", {{"LC_MESSAGES", "fa_IR"}, {"LANG", "en_US"}}, kPersian},
      {"LANG C with LANGUAGE fa", {{"LANG", "C"}, {"LANGUAGE", "fa"}}, kEnglish},
      {"LANG C.UTF-8 with LANGUAGE fa", {{"LANG", "C.UTF-8"}, {"LANGUAGE", "fa"}}, kEnglish},
      {"LANG POSIX with LANGUAGE fa", {{"LANG", "POSIX"}, {"LANGUAGE", "fa"}}, kEnglish},
      {"no locale, LANGUAGE fa", {{"LANGUAGE", "fa"}}, kEnglish},
      {"nothing at all", {}, kEnglish},
      {"LANGUAGE with empty first entry", {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", ":fa:en"}}, kPersian},
      {"LANGUAGE en over a Persian locale", {{"LANG", "fa_IR.UTF-8"}, {"LANGUAGE", "en"}}, kEnglish},
      {"LANGUAGE entries all empty", {{"LANG", "fa_IR.UTF-8"}, {"LANGUAGE", " : :"}}, kPersian},
      {"LANGUAGE blank", {{"LANG", "fa_IR.UTF-8"}, {"LANGUAGE", "  "}}, kPersian},
      {"tag FA", {{"LANG", "FA"}}, kPersian},
      {"tag fa-IR", {{"LANG", "fa-IR"}}, kPersian},
      {"tag fa.UTF-8", {{"LANG", "fa.UTF-8"}}, kPersian},
      {"tag fa@latin", {{"LANG", "fa@latin"}}, kPersian},
      {"tag fas", {{"LANGUAGE", "fas"}, {"LANG", "en_US"}}, kPersian},
      {"tag per", {{"LANGUAGE", "per"}, {"LANG", "en_US"}}, kPersian},
      {"tag pes", {{"LANGUAGE", "pes"}, {"LANG", "en_US"}}, kPersian},
      {"tag prs", {{"LANGUAGE", "prs"}, {"LANG", "en_US"}}, kPersian},
      {"tag far", {{"LANG", "far"}}, kEnglish},
      {"tag persian", {{"LANG", "persian"}}, kEnglish},
      {"spaces around the locale", {{"LANG", "  fa_IR.UTF-8 "}}, kPersian},
      {"locale not UTF-8 counts as unset", {{"LC_ALL", "\xff\xfe"}, {"LANG", "fa_IR"}}, kPersian},
      {"LANGUAGE not UTF-8 counts as unset", {{"LANG", "fa_IR"}, {"LANGUAGE", "en\xff"}}, kPersian},
      {"absurd locale", {{"LANG", std::string(10000, 'x')}}, kEnglish},
      {"locale C. prefix only", {{"LANG", "C.fa"}}, kEnglish},
      {"locale lower-case c is not C", {{"LANG", "c"}, {"LANGUAGE", "fa"}}, kPersian},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(window_title_for_locale(env_from(r.env)), r.want);
  }
}

TEST(WindowTitle, ByteLengths) {
  EXPECT_EQ(window_title_for_locale(env_from({{"LANG", "fa_IR.UTF-8"}})).size(), 20u);
  EXPECT_EQ(window_title_for_locale(env_from({})).size(), 14u);
}

}  // namespace
}  // namespace orlim
