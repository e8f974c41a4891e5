// Test-only: a scratch folder to build small file trees in (a fixture /proc, /sys, an
// autostart folder), with parent folders made as needed.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/files.hpp"

namespace orlim::testing {

class FileTree {
 public:
  explicit FileTree(const std::string& prefix = "orlim-tree") : scratch_(prefix) {}

  const std::string& root() const { return scratch_.path(); }
  std::string path(const std::string& rel) const { return scratch_.sub(rel); }
  void write(const std::string& rel, const std::string& text) const {
    const std::string p = path(rel);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  }
  void mkdir(const std::string& rel) const { std::filesystem::create_directories(path(rel)); }
  // Replaces what stands at rel by a symbolic link to target.
  void link(const std::string& rel, const std::string& target) const {
    const std::string p = path(rel);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::error_code ec;
    std::filesystem::remove(p, ec);
    std::filesystem::create_symlink(target, p);
  }
  void remove(const std::string& rel) const {
    std::error_code ec;
    std::filesystem::remove_all(path(rel), ec);
  }

 private:
  ScratchDir scratch_;
};

}  // namespace orlim::testing
