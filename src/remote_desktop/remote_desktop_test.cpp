#include "remote_desktop/remote_desktop.hpp"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "remote_desktop/rd_test_fixture.hpp"

namespace orlim::rd {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using testing::split_nul;

// Fake systemctl and pkexec on a PATH of their own; each records its arguments
// NUL-separated and ends as "<name>-mode" says: an exit code, or "kill".
class RemoteDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"systemctl", "pkexec"}) {
      const std::string root = s.root();
      s.write(std::string("bin/") + name,
              "#!/bin/sh\nprintf '%s\\0' \"$@\" > " + root + "/" + name + "-args\n"
              "mode=$(cat " + root + "/" + name + "-mode 2>/dev/null || echo 0)\n"
              "[ \"$mode\" = kill ] && kill -9 $$\nexit \"$mode\"\n",
              0755);
    }
    env.path_env = s.path("bin") + ":/usr/bin:/bin";
    env.uid = ::geteuid();
  }
  void set_mode(const std::string& program, const std::string& mode) { s.write(program + "-mode", mode); }
  std::vector<std::string> args_of(const std::string& program) { return split_nul(s.read(program + "-args")); }
  bool ran(const std::string& program) { return fs::exists(s.path(program + "-args")); }
  // An engine that records APPDIR and its arguments, prints `output` and exits with `code`.
  std::string engine_at(const std::string& rel, const std::string& output, int code = 0, mode_t mode = 0755) {
    const std::string full = s.path(rel);
    s.write(rel + ".out", output);
    return s.write(rel,
                   "#!/bin/sh\nprintf '%s\\0' \"$APPDIR\" \"$@\" > " + full + ".seen\ncat " + full + ".out\nexit " +
                       std::to_string(code) + "\n",
                   mode);
  }

  testing::Scratch s;
  RdEnv env;
};

TEST_F(RemoteDesktopTest, StartRunsTheUserService) {
  struct Row {
    const char* name;
    std::string mode;
    Result<json> answer;
  };
  const Row rows[] = {
      {"clean exit", "0", json(nullptr)},
      {"unknown unit", "5", Error{"systemctl failed (exit status 5)"}},
      {"killed", "kill", Error{"systemctl failed (signal 9)"}},
  };
  for (const auto& row : rows) {
    set_mode("systemctl", row.mode);
    auto got = rd_start(env);
    ASSERT_EQ(got.ok(), row.answer.ok()) << row.name;
    if (got.ok()) EXPECT_EQ(*got, *row.answer) << row.name;
    else EXPECT_EQ(got.error(), row.answer.error()) << row.name;
    EXPECT_EQ(args_of("systemctl"), (std::vector<std::string>{"--user", "start", "orlim-remote-desktop.service"}))
        << row.name;
  }
}

TEST_F(RemoteDesktopTest, ProgramsMissingFromAnEmptyPath) {
  if (!s.parents_trusted()) GTEST_SKIP() << "the scratch folder's parents are open to others";
  fs::create_directories(s.path("empty"));
  env.path_env = s.path("empty");
  env.engine_candidates = {engine_at("e/orlimremotedesktop", "")};
  auto started = rd_start(env);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "No such file or directory (os error 2)");
  auto set = rd_set_password("password", env);
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error(), "No such file or directory (os error 2)");
}

TEST_F(RemoteDesktopTest, SetPasswordRunsTheCanonicalEngineThroughPkexec) {
  if (!s.parents_trusted()) GTEST_SKIP() << "the scratch folder's parents are open to others";
  const std::string engine = engine_at("real/orlimremotedesktop", "");
  fs::create_symlink(s.path("real"), s.path("via-link"));
  env.engine_candidates = {s.path("via-link/orlimremotedesktop")};
  const std::string password = "  two words\\ \xE2\x82\xAC ";
  ::testing::internal::CaptureStderr();
  auto got = rd_set_password(password, env);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, json(nullptr));
  EXPECT_EQ(args_of("pkexec"), (std::vector<std::string>{engine, "--password", password}))
      << "one argument, untrimmed, on the canonical path";
  EXPECT_EQ(err.find("two words"), std::string::npos);

  set_mode("pkexec", "126");
  ::testing::internal::CaptureStderr();
  auto refused = rd_set_password(password, env);
  const std::string refused_err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "pkexec failed (exit status 126)");
  EXPECT_EQ(refused_err.find("two words"), std::string::npos);
}

TEST_F(RemoteDesktopTest, SetPasswordChecksInOrder) {
  const std::string engine = engine_at("e/orlimremotedesktop", "");
  const std::string shared = engine_at("gw/orlimremotedesktop", "", 0, 0775);
  struct Row {
    const char* name;
    std::vector<std::string> candidates;
    std::string password;
    std::string error;
  };
  const Row rows[] = {
      {"password rules come before the engine lookup", {}, "short", "bad password"},
      {"no engine", {s.path("none/orlimremotedesktop")}, "long enough", "engine not installed"},
      {"a group-writable engine is not run as root", {shared}, "long enough", "engine not installed"},
      {"a bad password never reaches pkexec", {engine}, "it's a password", "bad password"},
  };
  for (const auto& row : rows) {
    env.engine_candidates = row.candidates;
    auto got = rd_set_password(row.password, env);
    ASSERT_FALSE(got.ok()) << row.name;
    EXPECT_EQ(got.error(), row.error) << row.name;
    EXPECT_FALSE(ran("pkexec")) << row.name;
  }
}

TEST_F(RemoteDesktopTest, NewPasswordAsksTheEngine) {
  struct Row {
    const char* name;
    int code;
    std::optional<std::string> error;
  };
  const Row rows[] = {
      {"clean exit, output not passed on", 0, std::nullopt},
      {"failing engine", 3, "orlimremotedesktop failed (exit status 3)"},
  };
  for (const auto& row : rows) {
    const std::string engine = engine_at("engine/orlimremotedesktop", "new password: hunter22\n", row.code);
    env.engine_candidates = {engine};
    auto got = rd_new_password(env);
    if (row.error) {
      ASSERT_FALSE(got.ok()) << row.name;
      EXPECT_EQ(got.error(), *row.error) << row.name;
    } else {
      ASSERT_TRUE(got.ok()) << row.name << ": " << got.error();
      EXPECT_EQ(*got, json(nullptr)) << row.name;
    }
    EXPECT_EQ(split_nul(s.read("engine/orlimremotedesktop.seen")),
              (std::vector<std::string>{s.path("engine"), "--orlim-new-password"}))
        << row.name;
  }
  // Nobody reads what it prints.
  env.engine_candidates = {s.write("quiet/orlimremotedesktop",
                                   "#!/bin/sh\nfds=$(/usr/bin/readlink /proc/$$/fd/1 /proc/$$/fd/2)\necho \"$fds\" > \"$0.fds\"\n", 0755)};
  ASSERT_TRUE(rd_new_password(env).ok());
  EXPECT_EQ(s.read("quiet/orlimremotedesktop.fds"), "/dev/null\n/dev/null\n");

  env.engine_candidates = {s.path("none/orlimremotedesktop")};
  auto missing = rd_new_password(env);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "engine not installed");
}

TEST_F(RemoteDesktopTest, InfoFromTheFirstEngine) {
  const std::string beside = engine_at("app/engine/orlimremotedesktop", "{\"service\":true,\"id\":\"beside\"}");
  const std::string system = engine_at("usr/bin/orlimremotedesktop", "{\"service\":true,\"id\":\"system\"}");
  env.engine_candidates = {beside, system};
  auto got = rd_info(env);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, (json{{"id", "beside"}, {"installed", true}, {"service", true}}));
  EXPECT_EQ(split_nul(s.read("app/engine/orlimremotedesktop.seen")),
            (std::vector<std::string>{s.path("app/engine"), "--orlim-info"}));
  EXPECT_FALSE(fs::exists(s.path("usr/bin/orlimremotedesktop.seen")));

  // A failing engine keeps the output rules: its exit status is not looked at.
  env.engine_candidates = {engine_at("quiet/orlimremotedesktop", "", 1)};
  auto quiet = rd_info(env);
  ASSERT_TRUE(quiet.ok()) << quiet.error();
  EXPECT_EQ(quiet->dump(), R"({"id":null,"installed":true})");

  // An engine that never stops printing is ended; its object line came before the cap.
  env.engine_candidates = {s.write("endless/orlimremotedesktop",
                                   "#!/bin/sh\necho '{\"service\":true,\"id\":\"7\"}'\nexec /usr/bin/yes\n", 0755)};
  auto endless = rd_info(env);
  ASSERT_TRUE(endless.ok()) << endless.error();
  EXPECT_EQ(*endless, (json{{"id", "7"}, {"installed", true}, {"service", true}}));

  env.engine_candidates = {s.path("none/orlimremotedesktop")};
  auto none = rd_info(env);
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(none->dump(), R"({"installed":false})");

  // Found as a regular file but not runnable: the start error.
  env.engine_candidates = {s.write("noexec/orlimremotedesktop", "#!/bin/sh\n", 0644)};
  auto noexec = rd_info(env);
  ASSERT_FALSE(noexec.ok());
  EXPECT_EQ(noexec.error(), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace orlim::rd
