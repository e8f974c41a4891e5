#include "plenor/plenor_programs.hpp"

#include <sys/stat.h>
#include <clocale>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/process.hpp"
#include "testing/test_signer.hpp"

namespace orlim::plenor {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::wait_until;
using testing::write_file;
using nlohmann::json;

TEST(InstalledApp, NameAndVersion) {
  struct Row {
    const char* file;
    const char* name;
    const char* version;
  };
  const Row rows[] = {
      {"Editor-2.4.1-x86_64.AppImage", "Editor-2.4.1-x86_64", "2.4.1"},
      {"tool_3.0.AppImage", "tool_3.0", "3.0"},
      {"Viewer-x86_64.AppImage", "Viewer-x86_64", "64"},
      {"app.AppImage", "app", ""},
      {"Map.appimage", "Map.appimage", ""},
      {"Foo.AppImage.AppImage", "Foo", ""},
      {"1.2.3", "1.2.3", "1.2.3"},
      {"v10..AppImage", "v10.", "10"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(installed_app_name(row.file), row.name) << row.file;
    EXPECT_EQ(installed_app_version(row.file), row.version) << row.file;
  }
}

class PlenorProgramsTest : public ::testing::Test {
 protected:
  ::orlim::testing::ScratchDir scratch{"orlim-programs-test"};
  void SetUp() override {
    root = scratch.path();
    home = root + "/home";
  }
  std::string root, home;
};

TEST_F(PlenorProgramsTest, Listing) {
  EXPECT_EQ(list_installed_apps(std::nullopt), json::array()) << "HOME unset";
  EXPECT_EQ(list_installed_apps(home), json::array()) << "no Applications folder";
  const std::string apps = home + "/Applications";
  fs::create_directories(apps + "/x.AppImage");
  write_file(apps + "/Map.appimage", "", 0644);
  write_file(apps + "/notes.txt", "", 0644);
  auto got = list_installed_apps(home);
  ASSERT_EQ(got.size(), 2u) << got.dump();
  std::map<std::string, json> by_key;
  for (const auto& app : got) by_key[app["key"]] = app;
  EXPECT_EQ(by_key["Map.appimage"],
            (json{{"key", "Map.appimage"}, {"location", apps + "/Map.appimage"}, {"name", "Map.appimage"},
                  {"version", ""}}));
  EXPECT_EQ(by_key["x.AppImage"]["name"], "x") << "a folder so named is listed";
  // HOME with a trailing slash: the location is a plain path join.
  for (const auto& app : list_installed_apps(home + "/")) {
    EXPECT_EQ(app["location"], apps + "/" + std::string(app["key"]));
  }
}

TEST_F(PlenorProgramsTest, Launch) {
  const std::string dir = root + "/OrlimApps";
  fs::create_directories(dir + "/folder-orlim");
  const std::string program = dir + "/orlim-tool";
  write_file(program, "#!/bin/sh\necho ran > " + root + "/ran\n", 0755);
  write_file(dir + "/orlim-plain", "#!/bin/sh\n", 0644);
  write_file(dir + "/orlim-bytes", "no format\n", 0755);
  fs::create_symlink("/usr/bin/env", dir + "/orlim-link");
  fs::create_directories(root + "/orlim-plenor");

  struct Row {
    const char* name;
    std::string path;
    std::string error;  // empty: started
  };
  const Row rows[] = {
      {"xterm", "/usr/bin/xterm", "not a Orlim program"},
      {"capital product word", root + "/ORLIM-missing", "not installed"},
      {"product word only in capitals, outside the test folder", "/no-such-folder/ORLIM-tool", "not installed"},
      {"NUL inside the path", program + std::string(1, '\0') + "-x", "not installed"},
      {"missing", dir + "/orlim-missing", "not installed"},
      {"a folder", dir + "/folder-orlim", "Permission denied (os error 13)"},
      {"not executable", dir + "/orlim-plain", "Permission denied (os error 13)"},
      {"bad format", dir + "/orlim-bytes", "Exec format error (os error 8)"},
      {"dot-dot bypass", root + "/orlim-plenor/../../../usr/bin/env", "not a Orlim program"},
      {"symlink named orlim", dir + "/orlim-link", "not a Orlim program"},
      {"Persian word only", "/usr/bin/اورلیم", "not installed"},
      {"quoted path", "\"\"" + program + "\"", ""},
  };
  for (const auto& row : rows) {
    auto got = launch_program(row.path);
    if (row.error.empty()) {
      EXPECT_TRUE(got.ok()) << row.name << ": " << got.error();
    } else {
      ASSERT_FALSE(got.ok()) << row.name;
      EXPECT_EQ(got.error(), row.error) << row.name;
    }
  }
  EXPECT_TRUE(wait_until([&] { return fs::exists(root + "/ran"); }));
}

// The word test lower-cases the same way whatever the process locale: a Turkish one
// must not turn the "I" of "ORLIM" into a dotless "ı".
TEST_F(PlenorProgramsTest, WordTestUnderATurkishLocale) {
  const std::string locales = root + "/locales";
  fs::create_directories(locales);
  Command build;
  build.argv = {"localedef", "-i", "tr_TR", "-f", "UTF-8", locales + "/tr_TR.UTF-8"};
  build.out = build.err = Stdio::Null;
  auto built = run_and_wait(build);
  if (!built || !built->success()) GTEST_SKIP() << "localedef cannot build tr_TR.UTF-8 here";
  ::setenv("LOCPATH", locales.c_str(), 1);
  const std::string before = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "tr_TR.UTF-8") == nullptr) {
    ::unsetenv("LOCPATH");
    GTEST_SKIP() << "tr_TR.UTF-8 cannot be set";
  }
  auto capitals = launch_program("/no-such-folder/ORLIM-tool");
  auto dotted = launch_program("/no-such-folder/ORL\u0130M-tool");
  std::setlocale(LC_ALL, before.c_str());
  ::unsetenv("LOCPATH");
  ASSERT_FALSE(capitals.ok());
  EXPECT_EQ(capitals.error(), "not installed");
  ASSERT_FALSE(dotted.ok());
  EXPECT_EQ(dotted.error(), "not a Orlim program") << "a dotted capital I lower-cases to i and a combining dot";
}

}  // namespace
}  // namespace orlim::plenor
