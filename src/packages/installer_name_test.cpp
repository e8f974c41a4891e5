/*
 * Checks the name cleaner with two tables, one of names it accepts and one of names it refuses,
 * each row labelled so that a failure tells which one broke. Together they pin the order of its
 * steps: cut at the last separator, drop characters, trim dots, then test length and ending.
 */
#include "packages/installer_name.hpp"

#include <string>

#include <gtest/gtest.h>

namespace orlim {
namespace {

TEST(SanitizeInstallerName, Accepted) {
  struct Row {
    const char* name;
    std::string filename;
    std::string accepted;
  };
  // The two long rows sit on the limit: 124 letters plus ".exe" make 128. The second adds four
  // characters that are dropped, so it passes only if length is measured after dropping.
  const Row rows[] = {
      {"folders, space, upper-case EXE", "C:\\Users\\me\\Down loads\\My Setup.EXE", "MySetup.EXE"},
      {"Windows path with brackets", "C:\\x\\My App (x64).exe", "MyAppx64.exe"},
      {"slash path", "/tmp/a/b/tool.AppImage", "tool.AppImage"},
      {"upper-case DEB", "pkg.DEB", "pkg.DEB"},
      {"msi", "setup.msi", "setup.msi"},
      {"dots trimmed at both ends", "..setup.deb..", "setup.deb"},
      {"non-ASCII letters dropped", "برنامه-app_1.0.deb", "-app_1.0.deb"},
      {"128 kept characters", std::string(124, 'a') + ".exe", std::string(124, 'a') + ".exe"},
      {"dropped characters do not count", std::string(124, 'a') + "  ()" + ".exe",
       std::string(124, 'a') + ".exe"},
      {"mixed separators take the last", "a/b\\c/d\\e.msi", "e.msi"},
  };
  for (const auto& row : rows) {
    auto got = sanitize_installer_name(row.filename);
    ASSERT_TRUE(got.ok()) << row.name << ": " << got.error();
    EXPECT_EQ(*got, row.accepted) << row.name;
  }
}

TEST(SanitizeInstallerName, Refused) {
  struct Row {
    const char* name;
    std::string filename;
    std::string error;
  };
  // An empty result and a wrong ending have different texts. ".exe" loses its leading dot and
  // becomes "exe", which is not empty but no longer ends in a known kind.
  const Row rows[] = {
      {"only dots", "...", "bad installer name"},
      {"only slashes", "///", "bad installer name"},
      {"ends with a separator", "setup.exe\\", "bad installer name"},
      {"only dropped characters", "( ) + ;", "bad installer name"},
      {"empty", "", "bad installer name"},
      {"129 kept characters", std::string(125, 'a') + ".exe", "bad installer name"},
      {"zip", "archive.zip", "unsupported installer kind"},
      {".exe alone becomes exe", ".exe", "unsupported installer kind"},
      {"kind in the middle", "setup.exe.txt", "unsupported installer kind"},
      {"no extension", "setup", "unsupported installer kind"},
  };
  for (const auto& row : rows) {
    auto got = sanitize_installer_name(row.filename);
    ASSERT_FALSE(got.ok()) << row.name;
    EXPECT_EQ(got.error(), row.error) << row.name;
  }
}

}  // namespace
}  // namespace orlim
