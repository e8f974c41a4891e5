// Test fixture: a scratch tree standing in for /proc, /sys, /dev and /etc.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "system_monitor/system_roots.hpp"
#include "testing/files.hpp"

namespace orlim::sysmon::testing {

// Paths given to the methods are relative to the scratch folder, such as "proc/mounts". The
// methods are const because they change the disk and not the object.
class FixtureTree {
 public:
  FixtureTree() {
    // The four roots exist from the start, even for a test that writes nothing into them.
    for (const char* d : {"proc", "sys", "dev", "etc"}) std::filesystem::create_directories(scratch_.sub(d));
  }

  std::string path(const std::string& rel) const { return scratch_.sub(rel); }
  void write(const std::string& rel, const std::string& text) const {
    const std::string p = path(rel);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    // Replaces earlier content. The temporary stream closes at the end of the statement, so the
    // text can be read back at once.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  }
  void mkdir(const std::string& rel) const { std::filesystem::create_directories(path(rel)); }
  void link(const std::string& rel, const std::string& target) const {
    const std::string p = path(rel);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    // create_symlink fails on an existing path; removing it first lets a test point a link
    // elsewhere.
    std::filesystem::remove(p);
    std::filesystem::create_symlink(target, p);
  }
  void remove(const std::string& rel) const { std::filesystem::remove_all(path(rel)); }
  SystemRoots roots() const { return {path("proc"), path("sys"), path("dev"), path("etc")}; }

 private:
  orlim::testing::ScratchDir scratch_{"orlim-sysmon-test"};
};

}  // namespace orlim::sysmon::testing
