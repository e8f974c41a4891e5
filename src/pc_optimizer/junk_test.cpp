/*
 * Tests scan_junk and clean_junk on a scratch tree that holds every source folder and a recycle
 * folder. Both functions see the environment only through the lookup they are given, so a test
 * changes `vars`, or wraps the lookup, to change what they find. The scan tests fix which items
 * count as junk; the clean tests fix where items go and what must stay put when a name is taken,
 * the recycle folder is unusable or a source folder is swapped midway.
 */
#include "pc_optimizer/junk.hpp"

#include <stdlib.h>
#include <cerrno>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "testing/files.hpp"

namespace orlim::opt {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Every junk source and the recycle folder in one scratch tree; the variables point there.
class JunkTest : public ::testing::Test {
 protected:
  // Lays out six junk items: a.tmp, the cache folders fonts and pip, x.log, t.png and b.bin. The
  // file in tmp/sub and the loose file in .cache are there to be passed over. One test calls this
  // again after deleting the whole tree, so it has to build everything from nothing, the root
  // included.
  void SetUp() override {
    root = scratch.path();
    for (const char* folder : {"tmp/sub", "home/.cache/fonts", "home/.cache/pip", "logs", "thumbs", "browser", "bin"})
      fs::create_directories(root + "/" + folder);
    write("tmp/a.tmp", "12345");
    write("tmp/sub/deep.tmp", "deep");
    write("home/.cache/loose-file", "x");
    write("home/.cache/fonts/f.cache", "font data");
    write("logs/x.log", "log");
    write("thumbs/t.png", "thumb!");
    write("browser/b.bin", "b");
    fs::create_directories(root + "/recycle");
    vars = {{"TMPDIR", root + "/tmp"},        {"HOME", root + "/home"},
            {"LOGS_DIR", root + "/logs"},     {"THUMBNAILS_DIR", root + "/thumbs"},
            {"BROWSER_CACHE_DIR", root + "/browser"}, {"RECYCLE_BIN", root + "/recycle"}};
  }

  void write(const std::string& rel, const std::string& text) { orlim::testing::write_file(p(rel), text, 0644); }
  std::string read(const std::string& rel) { return orlim::testing::slurp(p(rel)); }
  EnvLookup env() const { return env_from(vars); }
  // name -> type, so listing order (the file system's) does not matter within a source.
  std::map<std::string, std::string> junk_types() {
    std::map<std::string, std::string> out;
    // Held in a variable because a loop straight over scan_junk(env())["junk"] could refer into a
    // temporary that is already destroyed.
    const json scanned = scan_junk(env());
    for (const auto& entry : scanned["junk"]) out[entry["name"]] = entry["type"];
    return out;
  }
  std::string p(const std::string& rel) const { return root + "/" + rel; }
  std::string recycled(const std::string& name) const { return root + "/recycle/" + name; }
  // Sizes by path, so a test can look one up whatever order the folder was listed in.
  json sizes() {
    json out = json::object();
    const json scanned = scan_junk(env());
    for (const auto& entry : scanned["junk"]) out[entry["name"].get<std::string>()] = entry["size"];
    return out;
  }

  orlim::testing::ScratchDir scratch{"orlim-junk-test"};
  std::string root;
  std::map<std::string, std::string> vars;
};

TEST_F(JunkTest, ScanTakesEachSourcesDirectItems) {
  const json junk = scan_junk(env())["junk"];
  ASSERT_EQ(junk.size(), 6u) << junk.dump();
  // Sources come in a fixed order but a folder's entries do not. The two cache folders may swap
  // places, yet they share a type, so this sequence holds either way.
  const std::vector<std::string> type_order = {"temp", "cache", "cache", "log", "thumbnail", "browser_cache"};
  for (size_t i = 0; i < junk.size(); ++i) {
    EXPECT_EQ(junk[i]["type"], type_order[i]) << junk.dump();
    EXPECT_EQ(junk[i].dump().substr(0, 8), R"({"name":)") << "keys in byte order";
  }
  EXPECT_EQ(junk_types(), (std::map<std::string, std::string>{{p("tmp/a.tmp"), "temp"},
                                                               {p("home/.cache/fonts"), "cache"},
                                                               {p("home/.cache/pip"), "cache"},
                                                               {p("logs/x.log"), "log"},
                                                               {p("thumbs/t.png"), "thumbnail"},
                                                               {p("browser/b.bin"), "browser_cache"}}))
      << "no subfolder of the temporary folder, nothing deeper, no file directly in the cache folder";
  const json got = sizes();
  // Five bytes were written to a.tmp and six to t.png; regular files report their length.
  EXPECT_EQ(got[p("tmp/a.tmp")], 5);
  EXPECT_EQ(got[p("thumbs/t.png")], 6);
  struct stat folder {};
  ASSERT_EQ(::stat(p("home/.cache/fonts").c_str(), &folder), 0);
  EXPECT_EQ(got[p("home/.cache/fonts")], folder.st_size) << "the folder's own size, not its contents'";
}

TEST_F(JunkTest, LinksAreTakenByWhatTheyPointTo) {
  write("target.bin", "0123456789");
  // Each source is given links of both the wanted and the unwanted kind: the temporary folder
  // takes links to files, the cache folder links to folders.
  fs::create_symlink(p("target.bin"), p("tmp/to-file"));
  fs::create_symlink(p("nowhere"), p("tmp/broken"));
  fs::create_symlink(p("tmp/sub"), p("tmp/to-folder"));
  fs::create_symlink(p("target.bin"), p("home/.cache/file-link"));
  fs::create_symlink(p("home/.cache/fonts"), p("home/.cache/folder-link"));
  const auto types = junk_types();
  EXPECT_EQ(types.count(p("tmp/to-file")), 1u);
  EXPECT_EQ(sizes()[p("tmp/to-file")], 10) << "the target's size";
  EXPECT_EQ(types.count(p("tmp/broken")), 0u) << "a broken link is neither file nor folder";
  EXPECT_EQ(types.count(p("tmp/to-folder")), 0u);
  EXPECT_EQ(types.count(p("home/.cache/file-link")), 0u);
  EXPECT_EQ(types.count(p("home/.cache/folder-link")), 1u);

  // folder-link points at fonts, which moves in the same run. That does not matter, because every
  // status in a folder is read before its first item is moved.
  const json cleaned = clean_junk(env())["cleaned"];
  EXPECT_TRUE(fs::is_symlink(recycled("to-file"))) << "the link itself is moved";
  EXPECT_EQ(read("target.bin"), "0123456789");
  // Links that were not taken stay where they were, broken or not.
  EXPECT_TRUE(fs::is_symlink(p("tmp/broken")));
  EXPECT_TRUE(fs::is_symlink(p("tmp/to-folder")));
}

TEST_F(JunkTest, UnsetVariablesSkipOnlyTheirSources) {
  struct Row {
    const char* name;
    // A null value removes the variable, any other replaces it.
    std::map<std::string, std::optional<std::string>> changes;
    std::set<std::string> absent_types;
  };
  // The rows fail at two places: an unset or non-UTF-8 variable never becomes a source, while a
  // missing folder becomes one that yields no items. No row drops "temp", because that source is
  // added whatever TMPDIR holds.
  const Row rows[] = {
      {"HOME unset", {{"HOME", std::nullopt}}, {"cache"}},
      {"HOME not UTF-8", {{"HOME", p("home") + "\xFF"}}, {"cache"}},
      {"LOGS_DIR unset", {{"LOGS_DIR", std::nullopt}}, {"log"}},
      {"THUMBNAILS_DIR not UTF-8", {{"THUMBNAILS_DIR", p("thumbs\xFF")}}, {"thumbnail"}},
      {"BROWSER_CACHE_DIR missing folder", {{"BROWSER_CACHE_DIR", p("gone")}}, {"browser_cache"}},
      {"HOME and LOGS_DIR unset", {{"HOME", std::nullopt}, {"LOGS_DIR", std::nullopt}}, {"cache", "log"}},
  };
  const std::set<std::string> all = {"temp", "cache", "log", "thumbnail", "browser_cache"};
  const auto saved = vars;
  for (const auto& row : rows) {
    // Each row starts from the full set again, so changes do not add up from row to row.
    vars = saved;
    for (const auto& [key, value] : row.changes) {
      if (value) vars[key] = *value;
      else vars.erase(key);
    }
    std::set<std::string> seen;
    for (const auto& [name, type] : junk_types()) seen.insert(type);
    std::set<std::string> expected;
    for (const auto& type : all)
      if (row.absent_types.count(type) == 0) expected.insert(type);
    // Comparing whole sets also shows that the other sources were still scanned.
    EXPECT_EQ(seen, expected) << row.name;
  }
}

TEST_F(JunkTest, CleanMovesIntoTheRecycleFolder) {
  const json cleaned = clean_junk(env())["cleaned"];
  // Keyed by the old path, since the order within the cache folder is not fixed.
  std::map<std::string, std::string> moved;
  for (const auto& entry : cleaned) {
    // Twelve characters cover {"moved_to": exactly; it sorts before "name".
    EXPECT_EQ(entry.dump().substr(0, 12), R"({"moved_to":)") << "keys in byte order";
    moved[entry["name"]] = entry["moved_to"];
  }
  EXPECT_EQ(moved, (std::map<std::string, std::string>{{p("tmp/a.tmp"), recycled("a.tmp")},
                                                        {p("home/.cache/fonts"), recycled("fonts")},
                                                        {p("home/.cache/pip"), recycled("pip")},
                                                        {p("logs/x.log"), recycled("x.log")},
                                                        {p("thumbs/t.png"), recycled("t.png")},
                                                        {p("browser/b.bin"), recycled("b.bin")}}));
  // The folder is renamed as one entry, so what it holds goes along without being listed.
  EXPECT_EQ(read("recycle/fonts/f.cache"), "font data") << "a cache subfolder moves whole";
  EXPECT_EQ(read("recycle/a.tmp"), "12345");
  EXPECT_FALSE(fs::exists(p("tmp/a.tmp")));
  EXPECT_EQ(read("tmp/sub/deep.tmp"), "deep") << "a subfolder of the temporary folder stays";
  EXPECT_EQ(read("home/.cache/loose-file"), "x") << "a file directly in the cache folder stays";
}

// A file system that refuses the no-replace flag (NFS, some FUSE ones).
int refuses_no_replace(int, const char*, int, const char*, unsigned int) {
  // This is the error renameat2 gives for a flag the file system does not support.
  errno = EINVAL;
  return -1;
}

// One way of renaming to run the test with; a null `rename2` is clean_junk's own default.
struct RenameRow {
  const char* name;
  RenameAt2 rename2;
};

// Adds the parameter to the JunkTest fixture, so each row gets a fresh tree.
class CleanRenames : public JunkTest, public ::testing::WithParamInterface<RenameRow> {};

TEST_P(CleanRenames, NeverReplaceWhatTheRecycleFolderHolds) {
  // Three of the six names are now taken: by a file, by a folder with content and by an empty
  // folder.
  write("recycle/a.tmp", "older");
  fs::create_directories(p("recycle/fonts"));
  write("recycle/fonts/keep", "kept");
  fs::create_directories(p("recycle/pip"));  // empty: a plain rename would replace it
  const json cleaned = clean_junk(env(), GetParam().rename2)["cleaned"];
  std::set<std::string> names;
  for (const auto& entry : cleaned) names.insert(entry["name"]);
  // The other three items still move, so a refused one is skipped and does not end the run. Both
  // rows must give this same result.
  EXPECT_EQ(names, (std::set<std::string>{p("logs/x.log"), p("thumbs/t.png"), p("browser/b.bin")}));
  EXPECT_EQ(read("recycle/x.log"), "log");
  EXPECT_FALSE(fs::exists(p("logs/x.log")));
  EXPECT_EQ(read("recycle/a.tmp"), "older");
  EXPECT_EQ(read("tmp/a.tmp"), "12345");
  EXPECT_EQ(read("recycle/fonts/keep"), "kept");
  EXPECT_EQ(read("home/.cache/fonts/f.cache"), "font data");
  EXPECT_TRUE(fs::is_empty(p("recycle/pip")));
  EXPECT_TRUE(fs::exists(p("home/.cache/pip")));
}

// The labels become part of the test names, which may hold only letters and digits, so they have
// no spaces.
INSTANTIATE_TEST_SUITE_P(Rows, CleanRenames,
                         ::testing::Values(RenameRow{"WithTheFlag", nullptr},
                                           RenameRow{"FlagRefused", refuses_no_replace}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JunkTest, CleanMovesNothingWithoutAUsableRecycleFolder) {
  struct Row {
    const char* name;
    std::optional<std::string> recycle;
  };
  // The unset and non-UTF-8 rows stop when the variable is read, the empty one at the test for an
  // empty value, and the missing folder when it cannot be opened.
  const Row rows[] = {
      {"unset", std::nullopt},
      {"empty", ""},
      {"not UTF-8", p("recycle\xFF")},
      {"missing folder", p("no-such-recycle")},
  };
  // One count serves all rows, since RECYCLE_BIN plays no part in a scan.
  const size_t listed = scan_junk(env())["junk"].size();
  for (const auto& row : rows) {
    if (row.recycle) vars["RECYCLE_BIN"] = *row.recycle;
    else vars.erase("RECYCLE_BIN");
    EXPECT_EQ(clean_junk(env()), (json{{"cleaned", json::array()}})) << row.name;
    EXPECT_EQ(scan_junk(env())["junk"].size(), listed) << row.name << ": everything still in place";
  }
}

TEST_F(JunkTest, CleanAcrossFileSystemsMovesNothing) {
  // A rename cannot cross file systems, so the test needs a second one and skips itself where
  // /dev/shm has the same device number as the scratch folder.
  struct stat here {}, shm {};
  if (::stat(root.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  char tmpl[] = "/dev/shm/orlim-recycle-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  // Set only after mkdtemp, which writes the final name over the X's.
  vars["RECYCLE_BIN"] = tmpl;
  const json before = scan_junk(env());
  EXPECT_EQ(clean_junk(env()), (json{{"cleaned", json::array()}}));
  // Paths, sizes and types are all compared, so an item that was changed would show as well as one
  // that was moved.
  EXPECT_EQ(scan_junk(env()), before);
  EXPECT_TRUE(fs::is_empty(tmpl));
  // This folder lies outside the scratch tree and has to be removed here.
  fs::remove_all(tmpl);
}

TEST_F(JunkTest, NonUtf8NameMovesUnderItsOwnBytes) {
  const std::string raw = "bad\xFFname.tmp";
  const std::string twin = "bad\xFEname.tmp";  // decodes to the same text
  write("tmp/" + raw, "raw");
  write("tmp/" + twin, "twin");
  const json junk = scan_junk(env())["junk"];
  size_t decoded = 0;
  // The lone bytes FF and FE each decode to the replacement character, EF BF BD, so both files are
  // listed under one text. Each match adds 1.
  for (const auto& entry : junk) decoded += entry["name"] == p("tmp/bad\xEF\xBF\xBDname.tmp");
  EXPECT_EQ(decoded, 2u);
  const json cleaned = clean_junk(env())["cleaned"];
  // Had the decoded text been used as the target name, both files would want the same one and the
  // second could not move.
  EXPECT_EQ(read("recycle/" + raw), "raw");
  EXPECT_EQ(read("recycle/" + twin), "twin");
  size_t shown = 0;
  // moved_to is text for display: both entries show the same path, though two separate files lie
  // in the recycle folder.
  for (const auto& entry : cleaned) shown += entry["moved_to"] == recycled("bad\xEF\xBF\xBDname.tmp");
  EXPECT_EQ(shown, 2u);
}

// The owner of a junk folder swaps it for a link to the user's documents right after
// the first item has gone. The clean goes on in the folder it opened.
TEST_F(JunkTest, SwappedSourceFolderNeverReachesTheDocuments) {
  struct Row {
    const char* name;
    std::string folder;  // the source, relative to root
    bool folders;        // its items are folders
  };
  const Row rows[] = {
      {"the log folder", "logs", false},
      {"the temporary folder", "tmp", false},
      {"the cache folder", "home/.cache", true},
  };
  // At least two are needed: one to go before the swap and another still waiting when it happens.
  constexpr int kItems = 40;
  auto item = [](int i) { return "doc-" + std::to_string(i); };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts every row from a new tree, since the row before left links, renamed folders and a
    // full recycle folder behind.
    fs::remove_all(root);
    SetUp();
    // Clears the source so that it holds nothing but the doc- items.
    fs::remove_all(p(row.folder));
    fs::create_directories(p(row.folder));
    fs::create_directories(p("Documents"));
    for (int i = 0; i < kItems; ++i) {
      if (row.folders) {
        fs::create_directories(p(row.folder + "/" + item(i)));
        // Documents gets the same names with other content, so a move that went by the folder's
        // name would find a match there and carry off "mine".
        fs::create_directories(p("Documents/" + item(i)));
        write(row.folder + "/" + item(i) + "/data", "junk");
        write("Documents/" + item(i) + "/data", "mine");
      } else {
        write(row.folder + "/" + item(i), "junk");
        write("Documents/" + item(i), "mine");
      }
    }
    bool swapped = false;
    const EnvLookup plain = env();
    // Counted before the swap. The log and temporary rows give 45: 40 items and five from the
    // other sources. The cache row gives 44, as it replaces two folders instead of one file.
    const size_t listed = scan_junk(plain)["junk"].size();
    // clean_junk looks up RECYCLE_BIN before each move, which lets this lookup act between two
    // moves.
    const EnvLookup racing = [&](const std::string& name) {
      if (name == "RECYCLE_BIN" && !swapped && !fs::is_empty(p("recycle"))) {
        bool from_source = false;
        // A recycle folder with something in it is not enough: in the log row a.tmp, fonts and pip
        // arrive first. Only a doc- name shows that the source under test has been opened and has
        // lost an item.
        for (const auto& entry : fs::directory_iterator(p("recycle")))
          from_source |= entry.path().filename().string().rfind("doc-", 0) == 0;
        if (from_source) {
          // The folder already opened keeps its items under the new name, while the old name now
          // leads to Documents.
          fs::rename(p(row.folder), p(row.folder + ".moved"));
          fs::create_directory_symlink(p("Documents"), p(row.folder));
          swapped = true;
        }
      }
      return plain(name);
    };
    const json cleaned = clean_junk(racing)["cleaned"];
    ASSERT_TRUE(swapped);
    // Every item listed before the swap was moved, so the swap cost none of them.
    EXPECT_EQ(cleaned.size(), listed) << cleaned.dump();
    std::set<std::string> from_source;
    for (const auto& entry : cleaned) {
      const std::string name = entry["name"];
      // The answer still gives the old path, which was put together when the folder was listed.
      if (name.rfind(p(row.folder) + "/", 0) == 0) from_source.insert(name);
    }
    EXPECT_EQ(from_source.size(), size_t{kItems}) << cleaned.dump();
    for (int i = 0; i < kItems; ++i) {
      // In the cache row the items are folders, so the text to compare is in their data file.
      const std::string rel = row.folders ? item(i) + "/data" : item(i);
      EXPECT_EQ(read("Documents/" + rel), "mine") << rel;
      EXPECT_EQ(read("recycle/" + rel), "junk") << rel;
      EXPECT_EQ(from_source.count(p(row.folder + "/" + item(i))), 1u) << item(i);
    }
    // All 40 items left the renamed folder, which shows where the later moves took them from.
    EXPECT_TRUE(fs::is_empty(p(row.folder + ".moved")));
  }
}

TEST_F(JunkTest, CleanFollowsTheRecycleVariableFromItemToItem) {
  fs::create_directories(p("recycle-2"));
  // Counts lookups of RECYCLE_BIN. There is one per item, so the first item goes to recycle and
  // the second to sixth go to recycle-2.
  int reads = 0;
  const EnvLookup plain = env();
  const EnvLookup changing = [&](const std::string& name) -> std::optional<std::string> {
    if (name != "RECYCLE_BIN") return plain(name);
    return ++reads == 1 ? p("recycle") : p("recycle-2");
  };
  const json cleaned = clean_junk(changing)["cleaned"];
  ASSERT_EQ(cleaned.size(), 6u) << cleaned.dump();
  for (size_t i = 0; i < cleaned.size(); ++i) {
    const std::string to = cleaned[i]["moved_to"];
    const std::string folder = i == 0 ? p("recycle") : p("recycle-2");
    // The slash has to be part of the comparison, because "recycle" is also the start of
    // "recycle-2".
    EXPECT_EQ(to.substr(0, folder.size() + 1), folder + "/") << to;
    // The file must really be there: a descriptor kept from the first folder would give the right
    // text but the wrong place.
    EXPECT_TRUE(fs::exists(to)) << to;
  }
  // Just the first item is in the old folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(p("recycle")), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace orlim::opt
