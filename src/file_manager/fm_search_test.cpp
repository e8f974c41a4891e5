#include "file_manager/fm_search.hpp"

#include <dirent.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "file_manager/tests/fixture.hpp"

namespace orlim::fm {
namespace {

using nlohmann::json;
using testing::Scratch;

std::vector<std::string> names(const json& reply) {
  std::vector<std::string> out;
  for (const auto& e : reply["entries"]) out.push_back(e["name"]);
  return out;
}

// The order in which the folder lists these two names.
std::pair<std::string, std::string> listing_order(const std::string& folder, const std::string& a, const std::string& b) {
  DIR* d = ::opendir(folder.c_str());
  std::vector<std::string> seen;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name == a || e->d_name == b) seen.push_back(e->d_name);
  }
  ::closedir(d);
  EXPECT_EQ(seen.size(), 2u);
  return {seen.at(0), seen.at(1)};
}

TEST(FmSearch, LastListedSubfolderIsSearchedFirst) {
  Scratch s;
  s.dir("a/x");
  s.dir("a/y");
  s.file("a/x/hit-x");
  s.file("a/y/hit-y");
  s.file("a/hit-top");
  const auto [first, second] = listing_order(s.at("a"), "x", "y");
  auto reply = fm_search(s.at("a"), "hit", SEARCH_DEFAULT_LIMIT);
  ASSERT_TRUE(reply);
  EXPECT_EQ(names(*reply), (std::vector<std::string>{"hit-top", "hit-" + second, "hit-" + first}));
  EXPECT_EQ((*reply)["complete"], true);
}

TEST(FmSearch, CaseInsensitiveByNameAndIntoMatchingFolders) {
  Scratch s;
  s.file("annual-report.pdf");
  s.dir("Reports");
  s.file("Reports/q1-REPORT.txt");
  s.dir("report-path-only");  // the path under it does not make its items match
  s.file("report-path-only/other");
  s.dir(".hidden");
  s.file(".hidden/ReportHidden");
  auto reply = fm_search(s.root(), "REPORT", SEARCH_DEFAULT_LIMIT);
  ASSERT_TRUE(reply);
  auto found = names(*reply);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"ReportHidden", "Reports", "annual-report.pdf", "q1-REPORT.txt",
                                             "report-path-only"}));
  for (const auto& e : (*reply)["entries"]) {
    if (e["name"] == "Reports") {
      EXPECT_EQ(e["dir"], true);
    }
    if (e["name"] == "q1-REPORT.txt") {
      EXPECT_EQ(e["path"], s.at("Reports/q1-REPORT.txt"));
    }
  }
  // Final sigma on both sides: the query ΟΔΟΣ finds a name written οδος.
  s.file("\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82-map");
  EXPECT_EQ(names(*fm_search(s.root(), "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", 10)).size(), 1u);
}

TEST(FmSearch, LinkToAFolderIsAnsweredButNotSearched) {
  Scratch s;
  s.dir("real");
  s.file("real/target-inside");
  s.dir("top");
  s.link("../real", "top/target-link");
  auto reply = fm_search(s.at("top"), "target", SEARCH_DEFAULT_LIMIT);
  ASSERT_TRUE(reply);
  ASSERT_EQ(names(*reply), (std::vector<std::string>{"target-link"}));
  EXPECT_EQ((*reply)["entries"][0]["link"], true);
  EXPECT_EQ((*reply)["entries"][0]["dir"], true);
  // A root that is a link to a folder is searched.
  s.link("real", "root-link");
  EXPECT_EQ(names(*fm_search(s.at("root-link"), "inside", 10)), (std::vector<std::string>{"target-inside"}));
}

TEST(FmSearch, RootsThatCannotBeListed) {
  Scratch s;
  s.dir("d");
  s.file("d/x");
  const std::string roots[] = {s.at("missing"), s.file("file"), s.fifo("pipe"), s.at("d") + std::string("\0", 1)};
  for (const auto& root : roots) {
    auto reply = fm_search(root, "", 10);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (json{{"complete", true}, {"entries", json::array()}}));
  }
}

// A folder the search cannot read is skipped silently: the reply stays complete, or a
// page that reads false as "ask again with a higher limit" asks for ever.
TEST(FmSearch, AFolderItCannotReadIsSkippedSilently) {
  Scratch s;
  s.file("open/match-1");
  s.file("shut/match-2");
  ::chmod(s.at("shut").c_str(), 0);
  struct Row {
    std::string root;
    std::string seen;
  };
  const Row rows[] = {
      {s.root(), "true:" + s.at("open/match-1") + ","},
      {s.at("shut"), "true:"},
      {s.at("open"), "true:" + s.at("open/match-1") + ","},
  };
  for (const auto& r : rows) {
    const std::string seen = testing::unprivileged([&] {
      const json reply = *fm_search(r.root, "match", 10);
      std::string out = reply["complete"].dump() + ":";
      for (const auto& e : reply["entries"]) out += e["path"].get<std::string>() + ",";
      return out;
    });
    EXPECT_EQ(seen, r.seen) << r.root;
  }
  // Kernel folders that refuse some of their own items, even to root.
  const json proc = *fm_search("/proc/1", "", 1000000);
  EXPECT_EQ(proc["complete"], true);
  EXPECT_FALSE(proc["entries"].empty());
}

TEST(FmSearch, ResultLimit) {
  Scratch s;
  for (int i = 0; i < 501; ++i) s.file("f" + std::to_string(i));
  struct Row {
    uint64_t limit;
    size_t entries;
    bool complete;
  };
  const Row rows[] = {
      {0, 0, false},
      {SEARCH_DEFAULT_LIMIT, 500, false},
      {501, 501, false},  // exactly the limit is never complete
      {502, 501, true},
  };
  for (const auto& r : rows) {
    auto reply = fm_search(s.root(), "", r.limit);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["entries"].size(), r.entries) << r.limit;
    EXPECT_EQ((*reply)["complete"], r.complete) << r.limit;
  }
  EXPECT_EQ((*fm_search(s.root(), "f50", 10))["entries"].size(), 2u);  // f50, f500
}

TEST(FmSearch, VisitCapBoundary) {
  Scratch s;
  s.dir("d");
  s.file("d/match");
  s.file("a");
  s.file("b");  // 4 items in all; the one in "d" comes last
  struct Row {
    uint64_t cap;
    size_t entries;
    bool complete;
  };
  const Row rows[] = {{4, 1, true}, {3, 0, false}, {0, 0, false}};
  for (const auto& r : rows) {
    auto reply = fm_search(s.root(), "match", 10, r.cap);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["entries"].size(), r.entries) << r.cap;
    EXPECT_EQ((*reply)["complete"], r.complete) << r.cap;
  }
}

}  // namespace
}  // namespace orlim::fm
