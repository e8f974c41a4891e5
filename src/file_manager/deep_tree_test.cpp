// Trees deeper than the usual limit of open descriptors, and deeper than a path text can
// name: the walks of props, search and copy must see all of them.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_manager/fm_listing.hpp"
#include "file_manager/fm_operations.hpp"
#include "file_manager/fm_preview.hpp"
#include "file_manager/fm_search.hpp"
#include "testing/deep_tree.hpp"
#include "testing/files.hpp"

namespace orlim::fm {
namespace {

using nlohmann::json;
using ::orlim::testing::chain_path;
using ::orlim::testing::make_chain;
using ::orlim::testing::put_at;
using ::orlim::testing::with_descriptor_limit;

// A walk that kept one descriptor open per level would run out of them here: the shallower of the
// two trees walked under this limit has 1,100 levels, just past it.
constexpr rlim_t kUsualLimit = 1024;

// A destructor's body runs before its members are destroyed, so remove_deep gets the path while
// dir still holds it and before dir's own destructor runs.
struct DeepScratch {
  ~DeepScratch() { ::orlim::testing::remove_deep(dir.path()); }
  std::string at(const std::string& rel) const { return dir.sub(rel); }
  ::orlim::testing::ScratchDir dir{"orlim-fm-deep"};
};

// Each level adds the two bytes "/d" to a path, so 3,000 levels add 6,000 bytes, more than
// PATH_MAX (4096 on Linux).
std::string named_d(size_t) { return "d"; }

// Joins the paths one per line, so comparing the result with a single path and its newline also
// checks that there is exactly one entry.
std::string entry_paths(const json& reply) {
  std::string out;
  for (const auto& e : reply.at("entries")) out += e.at("path").get<std::string>() + "\n";
  return out;
}

// 1,100 levels below "tree": every level holds the next one "d", an empty folder "e"
// and a one-byte file "f"; the deepest "d" is empty.
TEST(DeepTrees, EveryLevelCountsUnderTheUsualDescriptorLimit) {
  DeepScratch s;
  ::mkdir(s.at("tree").c_str(), 0755);
  ASSERT_TRUE(make_chain(s.at("tree"), 1100, named_d, [](int fd, size_t level) {
    if (level == 1100) return;
    ::mkdirat(fd, "e", 0755);
    put_at(fd, "f", "x");
  }));
  const std::string out = with_descriptor_limit(kUsualLimit, [&] {
    json seen;
    seen["props"] = fm_props(s.at("tree")).value().at("contains");
    const json found = fm_search(s.at("tree"), "f", 5000).value();
    seen["search"] = {{"complete", found.at("complete")}, {"entries", found.at("entries").size()},
                      {"last", found.at("entries").back().at("path")}};
    // An empty query matches every item: 2,200 folders and 1,100 files are 3,300 entries, below
    // the limit of 5,000, so the reply must be complete.
    const json all = fm_search(s.at("tree"), "", 5000).value();
    seen["all"] = {{"complete", all.at("complete")}, {"entries", all.at("entries").size()}};
    const auto copied = fm_copy({s.at("tree")}, s.at("copies"));
    // A failed copy puts its error text here, so the comparison shows the reason instead of a bare
    // mismatch.
    seen["copy"] = copied ? *copied : json(copied.error());
    seen["copy props"] = fm_props(s.at("copies/tree")).value().at("contains");
    return seen.dump();
  });
  // The 1,100 "d" and 1,100 "e" folders make 2,200, and each "f" is one byte; "tree" itself is not
  // counted. The copy has to give the same totals.
  const json totals = {{"bytes", 1100}, {"dirs", 2200}, {"files", 1100}};
  // Subfolders are searched last listed first, so the deepest "f" is met last.
  EXPECT_EQ(out, (json{{"props", totals},
                       {"search", {{"complete", true}, {"entries", 1100},
                                   {"last", chain_path(s.at("tree"), 1099, named_d, "f")}}},
                       {"all", {{"complete", true}, {"entries", 3300}}},
                       {"copy", {{"done", 1}}},
                       {"copy props", totals}})
                     .dump());
}

// Paths here grow to more than 20,000 bytes, several times PATH_MAX, and the one file sits at the
// very bottom, so a walk that stops early loses it and its five bytes.
TEST(DeepTrees, TenThousandLevels) {
  DeepScratch s;
  ::mkdir(s.at("tree").c_str(), 0755);
  ASSERT_TRUE(make_chain(s.at("tree"), 10000, named_d, [](int fd, size_t level) {
    if (level == 10000) put_at(fd, "bottom", "12345");
  }));
  const std::string out = with_descriptor_limit(kUsualLimit, [&] {
    json seen;
    seen["props"] = fm_props(s.at("tree")).value().at("contains");
    seen["search"] = fm_search(s.at("tree"), "bottom", 10).value();
    const auto copied = fm_copy({s.at("tree")}, s.at("copies"));
    seen["copy"] = copied ? *copied : json(copied.error());
    seen["copy props"] = fm_props(s.at("copies/tree")).value().at("contains");
    return seen.dump();
  });
  // With exceptions off, text that is not JSON parses to a discarded value, which is not an
  // object; the assertion then stops the test and shows the start of the text.
  const json seen = json::parse(out, nullptr, false);
  ASSERT_TRUE(seen.is_object()) << out.substr(0, 300);
  const json totals = {{"bytes", 5}, {"dirs", 10000}, {"files", 1}};
  EXPECT_EQ(seen["props"], totals);
  EXPECT_EQ(seen["search"]["complete"], true);
  EXPECT_EQ(entry_paths(seen["search"]), chain_path(s.at("tree"), 10000, named_d, "bottom") + "\n");
  EXPECT_EQ(seen["search"]["entries"][0]["size"], 5);
  EXPECT_EQ(seen["copy"], (json{{"done", 1}}));
  EXPECT_EQ(seen["copy props"], totals);
}

// A match deeper than a path text can name is a path the page can hand back: its folder
// lists, counts and searches again.
TEST(DeepTrees, AnswersForAFolderNamedByALongPath) {
  DeepScratch s;
  ::mkdir(s.at("tree").c_str(), 0755);
  ASSERT_TRUE(make_chain(s.at("tree"), 3000, named_d, [](int fd, size_t level) {
    if (level == 3000) put_at(fd, "leaf", "123");
  }));
  const json found = fm_search(s.at("tree"), "leaf", 10).value();
  ASSERT_EQ(found.at("entries").size(), 1u);
  const std::string leaf = found.at("entries")[0].at("path");
  // Cuts "/leaf", five bytes, off the match to get the folder that holds it.
  const std::string folder = leaf.substr(0, leaf.size() - 5);
  ASSERT_GT(folder.size(), size_t{PATH_MAX});
  const auto listing = fm_list(folder);
  ASSERT_TRUE(listing) << listing.error();
  const json listed = json::parse(listing->value());
  ASSERT_EQ(listed.at("entries").size(), 1u);
  EXPECT_EQ(listed.at("entries")[0].at("path"), leaf);
  const auto props = fm_props(folder);
  ASSERT_TRUE(props) << props.error();
  EXPECT_EQ(props->at("contains"), (json{{"bytes", 3}, {"dirs", 0}, {"files", 1}}));
  const auto again = fm_search(folder, "leaf", 10);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->at("entries").size(), 1u);
}

// A folder deeper than a path text can name takes every file operation that names it,
// into it and out of it; its answers name the items by their long paths.
TEST(DeepTrees, FileOperationsInAFolderNamedByALongPath) {
  DeepScratch s;
  ::mkdir(s.at("tree").c_str(), 0755);
  ::mkdir(s.at("out").c_str(), 0755);
  put_at(AT_FDCWD, s.at("in.txt"), "in");
  put_at(AT_FDCWD, s.at("moved-in.txt"), "moved");
  ::mkdir(s.at("folder-in").c_str(), 0755);
  put_at(AT_FDCWD, s.at("folder-in/inner"), "inner");
  ASSERT_TRUE(make_chain(s.at("tree"), 3000, named_d, [](int fd, size_t level) {
    if (level == 3000) put_at(fd, "f", "far");
  }));
  const std::string far = chain_path(s.at("tree"), 3000, named_d);
  ASSERT_GT(far.size(), size_t{PATH_MAX});
  const auto answer = [](const Result<json>& r) { return r ? r->dump() : r.error(); };
  struct Row {
    const char* what;
    std::function<Result<json>()> call;
    std::string expected;  // the reply's text, or the error
  };
  const auto path = [](const std::string& p) { return json{{"path", p}}.dump(); };
  const auto done = [](int n) { return json{{"done", n}}.dump(); };
  // The rows run in order and build on each other: new.txt from the first makes the second answer
  // "new (2).txt", which is then renamed and later moved out. Each call is a lambda because the
  // table is built before the first operation runs.
  const Row rows[] = {
      {"new file", [&] { return fm_new_file(far + "/new.txt"); }, path(far + "/new.txt")},
      {"new file beside it", [&] { return fm_new_file(far + "/new.txt"); }, path(far + "/new (2).txt")},
      {"folder", [&] { return fm_mkdir(far + "/made/deeper"); }, path(far + "/made/deeper")},
      {"rename", [&] { return fm_rename(far + "/new (2).txt", "renamed.txt"); }, path(far + "/renamed.txt")},
      {"copy out", [&] { return fm_copy({far + "/f"}, s.at("out")); }, done(1)},
      {"copy in", [&] { return fm_copy({s.at("in.txt"), s.at("folder-in")}, far); }, done(2)},
      {"copy in beside", [&] { return fm_copy({far + "/f"}, far); }, done(1)},
      {"move in", [&] { return fm_move({s.at("moved-in.txt")}, far + "/made"); }, done(1)},
      {"move out", [&] { return fm_move({far + "/renamed.txt"}, s.at("out")); }, done(1)},
      {"into itself", [&] { return fm_copy({s.at("tree")}, far); }, "cannot copy a folder into itself"},
  };
  for (const Row& r : rows) EXPECT_EQ(answer(r.call()), r.expected) << r.what;
  const json listed = json::parse(fm_list(far).value().value());
  std::vector<std::string> names;
  for (const auto& e : listed.at("entries")) names.push_back(e.at("name"));
  // Folders come first, then names by bytes with a shorter prefix first, so "f" precedes "f (2)".
  // renamed.txt has moved out, and the refused copy into itself must leave no "tree" behind.
  EXPECT_EQ(names, (std::vector<std::string>{"folder-in", "made", "f", "f (2)", "in.txt", "new.txt"}));
  EXPECT_EQ(::orlim::testing::slurp(s.at("out/f")), "far");
  // The copy outside has the same name and bytes, so its preview is the reference for the one read
  // through the long path.
  const auto near_preview = fm_preview(s.at("out/f")), far_preview = fm_preview(far + "/f");
  ASSERT_TRUE(far_preview) << far_preview.error();
  EXPECT_EQ(far_preview->dump(), near_preview->dump());
  // This began as the empty "new (2).txt", so it must still be empty after the rename and the
  // move.
  EXPECT_EQ(::orlim::testing::slurp(s.at("out/renamed.txt")), "");
  EXPECT_FALSE(std::filesystem::exists(s.at("moved-in.txt")));
  const json made = json::parse(fm_list(far + "/made").value().value());
  ASSERT_EQ(made.at("entries").size(), 2u);
  // Index 0 is the folder "deeper", as folders sort first; the moved file follows with the five
  // bytes of "moved".
  EXPECT_EQ(made.at("entries")[1].at("name"), "moved-in.txt");
  EXPECT_EQ(made.at("entries")[1].at("size"), 5);
}

// The paths of matches deep in a tree are long; the reply carries a bounded amount of
// them and then says it is not complete.
TEST(DeepTrees, SearchBoundsThePathTextItAnswers) {
  DeepScratch s;
  ::mkdir(s.at("tree").c_str(), 0755);
  // Levels 0 to 50 each get a "hit", which makes 51 matches, below the limit of 100 entries, so
  // that limit does not cut the reply.
  ASSERT_TRUE(make_chain(s.at("tree"), 50, named_d, [](int fd, size_t) { put_at(fd, "hit", ""); }));
  const std::string top = s.at("tree/hit");
  struct Row {
    uint64_t cap;
    size_t entries;
    bool complete;
  };
  // The hit directly in "tree" has the shortest path. A cap of exactly its length admits it and
  // leaves no byte for a second; one byte less admits none.
  const Row rows[] = {
      {SEARCH_PATH_BYTES_CAP, 51, true},
      {top.size(), 1, false},
      {top.size() - 1, 0, false},
  };
  for (const Row& r : rows) {
    const json reply = fm_search(s.at("tree"), "hit", 100, SEARCH_VISIT_CAP, r.cap).value();
    EXPECT_EQ(reply.at("entries").size(), r.entries) << r.cap;
    EXPECT_EQ(reply.at("complete"), r.complete) << r.cap;
  }
}

}  // namespace
}  // namespace orlim::fm
