// Scans of trees deeper than the usual limit of open descriptors and than a path text can
// name: the test string at the bottom must still be found.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "security_suite/scans.hpp"
#include "security_suite/tests/fixture.hpp"
#include "testing/deep_tree.hpp"

namespace orlim::security {
namespace {

using nlohmann::json;
using ::orlim::testing::chain_path;
using ::orlim::testing::make_chain;
using ::orlim::testing::put_at;
using testing::eicar;

class DeepScans : public testing::ScratchTest {
 protected:
  void TearDown() override { ::orlim::testing::remove_deep(dir_); }
};

TEST_F(DeepScans, FindTheTestFileAtTheBottom) {
  struct Row {
    const char* why;
    size_t levels;
    std::function<std::string(size_t)> name_of;
  };
  const Row rows[] = {
      {"1,500 levels", 1500, [](size_t) { return std::string("d"); }},
      {"10,000 levels", 10000, [](size_t) { return std::string("d"); }},
      // 17 names of 255 bytes: a path of some 4,400 bytes, past what a path text may be.
      {"a 4,400-byte path", 17, [](size_t i) { return std::string(254, 'a' + static_cast<char>(i % 26)) + "x"; }},
  };
  for (const Row& r : rows) {
    const std::string root = mkdir(std::to_string(r.levels));
    ASSERT_TRUE(make_chain(root, r.levels, r.name_of, [&](int fd, size_t level) {
      if (level == r.levels) put_at(fd, "sample.com", "x" + eicar());
      if (level == 1) put_at(fd, "clean", "nothing");
    }));
    const std::string out = ::orlim::testing::with_descriptor_limit(1024, [&] {
      return av_scan("custom", root, std::nullopt).value().dump();
    });
    const std::string found = chain_path(root, r.levels, r.name_of, "sample.com");
    EXPECT_EQ(out, (json{{"files", {{{"path", found}, {"signature", "EICAR-Test-File"}}}},
                         {"infected", 1},
                         {"mode", "custom"},
                         {"root", root},
                         {"scanned", 2}})
                       .dump())
        << r.why;
    if (r.levels == 17) {
      EXPECT_GT(found.size(), size_t{PATH_MAX});
    }
  }
}

}  // namespace
}  // namespace orlim::security
