// A scratch folder for the remote-desktop tests: fake programs and engines live there.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
  Scratch() {
    char tmpl[] = "/tmp/orlim-rd-test-XXXXXX";
    if (::mkdtemp(tmpl) != nullptr) root_ = tmpl;
    EXPECT_FALSE(root_.empty());
  }
  ~Scratch() { std::filesystem::remove_all(root_); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const { return root_ + "/" + rel; }

  // Writes rel (folders made as needed) and answers its full path.
  std::string write(const std::string& rel, const std::string& text, mode_t mode = 0644) const {
    const std::string full = path(rel);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full, std::ios::binary | std::ios::trunc) << text;
    ::chmod(full.c_str(), mode);
    return full;
  }
  std::string read(const std::string& rel) const {
    std::ifstream in(path(rel), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

 private:
  std::string root_;
};

}  // namespace orlim::rd::testing
