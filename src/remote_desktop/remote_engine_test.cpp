#include "remote_desktop/remote_engine.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "remote_desktop/rd_test_fixture.hpp"

namespace orlim::rd {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Scratch;

TEST(EngineCandidates, ExecutableFolderFirst) {
  EXPECT_EQ(remote_engine_candidates(std::string("/opt/shell/orlim-shell")),
            (std::vector<std::string>{"/opt/shell/engine/orlimremotedesktop",
                                      "/opt/orlim-remote-desktop/orlimremotedesktop",
                                      "/usr/bin/orlimremotedesktop"}));
  EXPECT_EQ(remote_engine_candidates(std::string("/orlim-shell")).front(), "/engine/orlimremotedesktop");
  EXPECT_EQ(remote_engine_candidates(std::nullopt),
            (std::vector<std::string>{"/opt/orlim-remote-desktop/orlimremotedesktop",
                                      "/usr/bin/orlimremotedesktop"}));
}

TEST(EngineLookup, FirstRegularFileLinksFollowed) {
  Scratch s;
  const std::string file = s.write("real/engine", "#!/bin/sh\n", 0755);
  fs::create_directories(s.path("folder/engine"));
  fs::create_symlink(s.path("nowhere"), s.path("dangling"));
  fs::create_symlink(file, s.path("link"));
  struct Row {
    const char* name;
    std::vector<std::string> candidates;
    std::optional<std::string> found;
  };
  const Row rows[] = {
      {"a folder is skipped", {s.path("folder/engine"), file}, file},
      {"a dangling link is skipped", {s.path("dangling"), file}, file},
      {"a link to a file counts under its own path", {s.path("link"), file}, s.path("link")},
      {"the first of two files wins", {file, s.path("link")}, file},
      {"nothing there", {s.path("folder/engine"), s.path("missing")}, std::nullopt},
      {"no candidates", {}, std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(find_engine(row.candidates), row.found) << row.name;
}

TEST(EngineTrust, EveryEntryOnTheCanonicalPath) {
  Scratch s;
  const uid_t me = ::geteuid();
  if (!s.parents_trusted()) GTEST_SKIP() << "the scratch folder's parents are open to others";
  const uid_t stranger = me == 12345 ? 12346 : 12345;
  const std::string plain = s.write("plain/orlimremotedesktop", "x", 0755);
  const std::string group_writable = s.write("gw/orlimremotedesktop", "x", 0775);
  const std::string other_writable = s.write("ow/orlimremotedesktop", "x", 0757);
  const std::string in_open_folder = s.write("open/e/orlimremotedesktop", "x", 0755);
  ::chmod(s.path("open").c_str(), 0777);
  const std::string in_sticky = s.write("sticky/e/orlimremotedesktop", "x", 0755);
  ::chmod(s.path("sticky").c_str(), 01777);
  const std::string foreign_file = s.write("ff/orlimremotedesktop", "x", 0755);
  const std::string in_foreign_folder = s.write("fd/orlimremotedesktop", "x", 0755);
  const std::string under_sticky_foreign = s.write("sticky2/e/orlimremotedesktop", "x", 0755);
  ::chmod(s.path("sticky2").c_str(), 01777);
  const bool can_chown = ::chown(foreign_file.c_str(), stranger, static_cast<gid_t>(-1)) == 0 &&
                         ::chown(s.path("fd").c_str(), stranger, static_cast<gid_t>(-1)) == 0 &&
                         ::chown(s.path("sticky2/e").c_str(), stranger, static_cast<gid_t>(-1)) == 0;
  fs::create_symlink(plain, s.path("link"));
  struct Row {
    const char* name;
    std::string engine;
    std::optional<std::string> trusted;
    bool needs_chown = false;
  };
  const Row rows[] = {
      {"own folders, mode 755", plain, plain},
      {"a link answers its target", s.path("link"), plain},
      {"group-writable engine", group_writable, std::nullopt},
      {"other-writable engine", other_writable, std::nullopt},
      {"world-writable folder above", in_open_folder, std::nullopt},
      {"sticky folder above an own entry", in_sticky, in_sticky},
      {"engine owned by another account", foreign_file, std::nullopt, true},
      {"folder owned by another account", in_foreign_folder, std::nullopt, true},
      {"sticky folder above a foreign entry", under_sticky_foreign, std::nullopt, true},
      {"missing", s.path("missing/orlimremotedesktop"), std::nullopt},
  };
  for (const auto& row : rows) {
    if (row.needs_chown && !can_chown) continue;
    EXPECT_EQ(trusted_engine_path(row.engine, me), row.trusted) << row.name;
  }
}

TEST(EngineCapture, AppdirOnlyInTheEnginesEnvironment) {
  Scratch s;
  const std::string engine = s.write(
      "engine/orlimremotedesktop",
      "#!/bin/sh\nprintf '%s\\n' \"$APPDIR\" \"$@\" > \"$APPDIR/../seen\"\nread line && echo stdin:$line\n"
      "printf '  \\n banner\\n\\377\\n' ; echo noise >&2; exit 4\n",
      0755);
  ::unsetenv("APPDIR");
  auto out = run_engine_capture(engine, "--orlim-info", {.out = kEngineInfoCap});
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(s.read("seen"), s.path("engine") + "\n--orlim-info\n");
  EXPECT_EQ(out->text, "banner\n\xEF\xBF\xBD") << "stdin empty, stdout trimmed and decoded, stderr dropped";
  EXPECT_EQ(out->status.code, 4);
  EXPECT_EQ(::getenv("APPDIR"), nullptr);

  auto missing = run_engine_capture(s.path("engine/absent"), "--orlim-info", {.out = kEngineInfoCap});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(EngineInfo, OutputRules) {
  struct Row {
    const char* name;
    std::string output;
    json answer;
  };
  const Row rows[] = {
      {"a banner, then an object line", "Engine 2.1 ready\n{\"service\":true,\"id\":\"123 456\",\"v\":2}",
       json{{"id", "123 456"}, {"installed", true}, {"service", true}, {"v", 2}}},
      {"service true without id stays without id", "{\"service\":true}", json{{"installed", true}, {"service", true}}},
      {"service false nulls the id", "{\"service\":false,\"id\":\"123\"}",
       json{{"id", nullptr}, {"installed", true}, {"service", false}}},
      {"service not a bool nulls the id", "{\"service\":\"true\",\"id\":\"123\"}",
       json{{"id", nullptr}, {"installed", true}, {"service", "true"}}},
      {"no output", "", json{{"id", nullptr}, {"installed", true}}},
      {"an object line followed by more lines", "{\"a\":1}\n{\"b\":2}\ntrailer",
       json{{"a", 1}, {"id", nullptr}, {"installed", true}}},
      {"an object line with text after it on the line", "{\"a\":1} trailer",
       json{{"id", nullptr}, {"installed", true}}},
      {"an object line with white space after it", "{\"a\":1}   \t\nx",
       json{{"a", 1}, {"id", nullptr}, {"installed", true}}},
      {"CRLF line ends", "banner\r\n{\"service\":true,\"id\":\"7\"}\r\nbye\r\n",
       json{{"id", "7"}, {"installed", true}, {"service", true}}},
      {"the engine's installed false is overridden", "{\"installed\":false,\"service\":true,\"id\":null}",
       json{{"id", nullptr}, {"installed", true}, {"service", true}}},
      {"a broken object line", "{\"a\":\n", json{{"id", nullptr}, {"installed", true}}},
      {"indented object line", "  {\"a\":true}", json{{"a", true}, {"id", nullptr}, {"installed", true}}},
      {"a line that merely holds a brace", "state {\"a\":1}", json{{"id", nullptr}, {"installed", true}}},
      {"a member nested 999 levels", "{\"a\":" + std::string(999, '[') + std::string(999, ']') + "}",
       json{{"a", json::parse(std::string(999, '[') + std::string(999, ']'))}, {"id", nullptr}, {"installed", true}}},
      {"a member nested 100,000 levels", "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
       json{{"id", nullptr}, {"installed", true}}},
      {"objects nested a million levels", [] {
         std::string deep;
         for (int i = 0; i < 1000000; ++i) deep += "{\"a\":";
         return deep + "1" + std::string(1000000, '}');
       }(), json{{"id", nullptr}, {"installed", true}}},
  };
  for (const auto& row : rows) EXPECT_EQ(parse_engine_info(row.output), row.answer) << row.name;
  // Keys go out in byte order.
  EXPECT_EQ(parse_engine_info("{\"zeta\":1,\"Alpha\":2}").dump(), R"({"Alpha":2,"id":null,"installed":true,"zeta":1})");
}

TEST(EngineFailureText, ExitStatusAndSignal) {
  EXPECT_EQ(failure_text("systemctl", ExitStatus{.code = 0}), std::nullopt);
  EXPECT_EQ(failure_text("systemctl", ExitStatus{.code = 5}), "systemctl failed (exit status 5)");
  EXPECT_EQ(failure_text("pkexec", ExitStatus{.signal = SIGKILL}), "pkexec failed (signal 9)");
}

}  // namespace
}  // namespace orlim::rd
