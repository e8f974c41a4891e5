/*
 * Holds tables of paths with the answers the component functions must give, so a change in the
 * splitting rules shows up as a failing row. One table covers the four functions that read the end
 * of a path, one the two that build a path, and one the prefix test. Failure messages carry the
 * path because a row has no other name.
 */
#include "base/path_text.hpp"

#include <gtest/gtest.h>

namespace orlim {
namespace {

using Opt = std::optional<std::string>;

// Copies the view into an owned string, so results can be compared with the table and nullopt
// stays distinct from an empty text.
Opt str(std::optional<std::string_view> v) { return v ? Opt(std::string(*v)) : std::nullopt; }

TEST(PathText, NameStemExtensionAndParent) {
  struct Row {
    const char* path;
    Opt name, stem, ext, parent;
  };
  const Opt none;
  // The columns are path, name, stem, extension and parent. An empty string and none differ:
  // "notes." has an empty extension and ".profile" has none, "docs" has an empty parent and "/"
  // has none.
  const Row rows[] = {
      {"/home/user", "user", "user", none, "/home"},
      {"/home/user/", "user", "user", none, "/home"},
      {"/home/user/.", "user", "user", none, "/home"},
      {"/home//user//", "user", "user", none, "/home"},
      {"/home", "home", "home", none, "/"},
      {"/", none, none, none, none},
      {"", none, none, none, none},
      {"docs", "docs", "docs", none, ""},
      {"docs/a.txt", "a.txt", "a", "txt", "docs"},
      {"./a", "a", "a", none, "."},
      {".", none, none, none, ""},
      {"a/./b", "b", "b", none, "a"},
      {"a//b", "b", "b", none, "a"},
      {"/x/..", none, none, none, "/x"},
      {"..", none, none, none, ""},
      {".profile", ".profile", ".profile", none, ""},
      {"Photo.JPG", "Photo.JPG", "Photo", "JPG", ""},
      {"archive.tar.gz", "archive.tar.gz", "archive.tar", "gz", ""},
      {"notes.", "notes.", "notes", "", ""},
      {"...", "...", "..", "", ""},
      {"/a/.x.y", ".x.y", ".x", "y", "/a"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(str(path_file_name(r.path)), r.name) << r.path;
    EXPECT_EQ(str(path_file_stem(r.path)), r.stem) << r.path;
    EXPECT_EQ(str(path_extension(r.path)), r.ext) << r.path;
    EXPECT_EQ(str(path_parent(r.path)), r.parent) << r.path;
  }
}

TEST(PathText, JoinAndReplaceTheFileName) {
  struct Row {
    const char* base;
    const char* name;
    const char* joined;
    const char* replaced;
  };
  // "a/.." has no normal last component, so both functions append; "/tmp/x/" still has the name x,
  // so replacing gives "/tmp/n".
  const Row rows[] = {
      {"/tmp/x", "n", "/tmp/x/n", "/tmp/n"},
      {"/tmp/x/", "n", "/tmp/x/n", "/tmp/n"},
      {"", "n", "n", "n"},
      {"/", "n", "/n", "/n"},
      {"a/..", "n", "a/../n", "a/../n"},
      {"new.txt", "new (2).txt", "new.txt/new (2).txt", "new (2).txt"},
      {"./a", "b", "./a/b", "./b"},
      {"/tmp", "/abs", "/abs", "/abs"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(path_join(r.base, r.name), r.joined) << r.base << " + " << r.name;
    EXPECT_EQ(path_with_file_name(r.base, r.name), r.replaced) << r.base << " + " << r.name;
  }
}

TEST(PathText, ComponentWisePrefix) {
  struct Row {
    const char* path;
    const char* prefix;
    bool starts;
  };
  // ".." is compared as a component of its own, so "/a/../b" does not start with "/b"; the empty
  // prefix has no components and matches.
  const Row rows[] = {
      {"/home/u/docs/old", "/home/u/docs", true},
      {"/home/u/docs", "/home/u/docs", true},
      {"/home/u/docs/", "/home/u//docs/.", true},
      {"/home/u/docs2", "/home/u/docs", false},
      {"/home/u", "/home/u/docs", false},
      {"/a/../b", "/b", false},
      {"a/b", "/a", false},
      {"./a/b", "a", false},
      {"a", "", true},
      {"/", "/", true},
  };
  for (const auto& r : rows) EXPECT_EQ(path_starts_with(r.path, r.prefix), r.starts) << r.path << " / " << r.prefix;
  EXPECT_TRUE(path_same_components("/home/u/", "/home//u/."));
  EXPECT_FALSE(path_same_components("/home/u/x", "/home/u"));
}

TEST(PathText, NulIsFoundAnywhere) {
  EXPECT_FALSE(holds_nul("/tmp/a"));
  // The explicit length keeps the NUL and the byte behind it; built from the plain literal, the
  // string would end at "/tmp/a".
  EXPECT_TRUE(holds_nul(std::string("/tmp/a\0b", 8)));
  EXPECT_TRUE(holds_nul(std::string("\0", 1)));
}

}  // namespace
}  // namespace orlim
