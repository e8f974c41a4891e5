// Scratch folders for the suite's tests: each test gets its own fresh folder, removed
// afterwards. Fixtures holding the test string are written here at run time only.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "security_suite/eicar.hpp"

namespace orlim::security::testing {

class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orlim-sec-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // Tests may leave folders without write or search bits.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
    std::system(("chmod -R u+rwx '" + dir_ + "' 2>/dev/null; rm -rf '" + dir_ + "'").c_str());
  }
  std::string path(const std::string& rel) const { return rel.empty() ? dir_ : dir_ + "/" + rel; }
  std::string put(const std::string& rel, const std::string& content) const {
    const std::string p = path(rel);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::string mkdir(const std::string& rel) const {
    std::filesystem::create_directories(path(rel));
    return path(rel);
  }
  std::string read(const std::string& p) const {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir_;
};

// The test string as the tests know it, joined independently of the suite's own copy.
inline std::string eicar() {
  std::string s = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-";
  s += "STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
  return s;
}

}  // namespace orlim::security::testing
