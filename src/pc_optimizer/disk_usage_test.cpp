/*
 * Builds a small tree with folders, files, links and a name that is not UTF-8, and compares
 * disk_usage's answer with what stat gives for the same paths. It ends with a missing root and the
 * real one.
 */
#include "pc_optimizer/disk_usage.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "testing/files.hpp"

namespace orlim::opt {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(DiskUsage, TopLevelFoldersLinksFollowed) {
  orlim::testing::ScratchDir scratch("orlim-usage-test");
  const std::string root = scratch.path();
  fs::create_directories(root + "/usr/lib");
  // 100000 bytes two levels down, which would show in the size of usr if contents were added up.
  std::ofstream(root + "/usr/lib/big") << std::string(100000, 'x');
  std::ofstream(root + "/file") << "not a folder";
  fs::create_symlink(root + "/usr", root + "/link-to-folder");
  fs::create_symlink(root + "/file", root + "/link-to-file");
  fs::create_symlink(root + "/nowhere", root + "/broken");
  fs::create_directories(root + "/bad\xFF");

  std::map<std::string, json> got;
  const json usage = disk_usage(root);
  for (const auto& entry : usage["usage"]) {
    EXPECT_EQ(entry["type"], "directory");
    // The eight characters are {"name": and hold because the library sorts keys, putting name
    // before size and type.
    EXPECT_EQ(entry.dump().substr(0, 8), R"({"name":)");
    got[entry["name"]] = entry["size"];
  }
  // Folder sizes differ between file systems, so the expected numbers are read, not written down.
  struct stat usr {};
  ASSERT_EQ(::stat((root + "/usr").c_str(), &usr), 0);
  struct stat bad {};
  ASSERT_EQ(::stat((root + "/bad\xFF").c_str(), &bad), 0);
  EXPECT_EQ(got, (std::map<std::string, json>{{root + "/usr", usr.st_size},
                                               {root + "/link-to-folder", usr.st_size},
                                               {root + "/bad\xEF\xBF\xBD", bad.st_size}}))
      << "the folder's own size under the link's own path; no files, no broken links";
  EXPECT_EQ(disk_usage(root + "/missing"), (json{{"usage", json::array()}}));
  // The real root answers its own top-level paths.
  const json real = disk_usage("/");
  // The search starts after the leading slash: "/usr" has no other, "/usr/lib" would match at 4.
  for (const auto& entry : real["usage"])
    EXPECT_EQ(entry["name"].get<std::string>().find('/', 1), std::string::npos) << entry.dump();
}

}  // namespace
}  // namespace orlim::opt
