// The remote-desktop tests' scratch tree: fake programs and engines, written with their
// folders made as needed.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/files.hpp"

namespace orlim::rd::testing {

// The arguments a fake program recorded with printf '%s\0' "$@".
inline std::vector<std::string> split_nul(const std::string& recorded) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nul; (nul = recorded.find('\0', start)) != std::string::npos; start = nul + 1)
    out.push_back(recorded.substr(start, nul - start));
  return out;
}

class Scratch {
 public:
  const std::string& root() const { return dir_.path(); }
  std::string path(const std::string& rel) const { return dir_.sub(rel); }

  // Writes rel and answers its full path.
  std::string write(const std::string& rel, const std::string& text, mode_t mode = 0644) const {
    const std::string full = path(rel);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    orlim::testing::write_file(full, text, mode);
    return full;
  }
  std::string read(const std::string& rel) const { return orlim::testing::slurp(path(rel)); }

  // Whether the folders above this one are root's or ours and closed to others (or
  // sticky), as an engine run through pkexec needs; a TMPDIR elsewhere may not be.
  bool parents_trusted() const {
    for (std::filesystem::path p = std::filesystem::path(root()).parent_path();; p = p.parent_path()) {
      struct stat st {};
      if (::lstat(p.c_str(), &st) != 0 || (st.st_uid != 0 && st.st_uid != ::geteuid())) return false;
      if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) return false;
      if (p == p.root_path()) return true;
    }
  }

 private:
  orlim::testing::ScratchDir dir_{"orlim-rd-test"};
};

}  // namespace orlim::rd::testing
