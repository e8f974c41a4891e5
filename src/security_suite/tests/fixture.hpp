// A scratch folder per test for the suite's tests. Fixtures holding the test string are
// written here at run time only.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "testing/files.hpp"

namespace orlim::security::testing {

class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<orlim::testing::ScratchDir>("orlim-sec");
    dir_ = scratch_->path();
  }
  void TearDown() override { scratch_.reset(); }

  std::string path(const std::string& rel) const { return rel.empty() ? dir_ : scratch_->sub(rel); }
  std::string put(const std::string& rel, const std::string& content) const {
    const std::string p = path(rel);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    orlim::testing::write_file(p, content, 0644);
    return p;
  }
  std::string mkdir(const std::string& rel) const {
    std::filesystem::create_directories(path(rel));
    return path(rel);
  }
  static std::string read(const std::string& p) { return orlim::testing::slurp(p); }

  std::unique_ptr<orlim::testing::ScratchDir> scratch_;
  std::string dir_;
};

// The test string as the tests know it, joined independently of the suite's own copy.
inline std::string eicar() {
  std::string s = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-";
  s += "STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
  return s;
}

}  // namespace orlim::security::testing
