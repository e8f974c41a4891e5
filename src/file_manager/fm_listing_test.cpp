/*
 * Runs the folder listing, the item properties and the entry helpers beneath them on real folders
 * built by a Scratch fixture, and compares the answers with tables of expected values. The listing
 * tests mostly go through listed_json(), which parses the reply text of fm_list(), while one test
 * also checks the raw text byte for byte. The working directory is shared by the whole process, so
 * the test that changes it puts it back before looking at the answer. Checks of refused access run
 * inside testing::unprivileged(), because root passes permission bits.
 */
#include "file_manager/fm_listing.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <map>

#include <gtest/gtest.h>

#include "file_manager/file_entry.hpp"
#include "file_manager/tests/fixture.hpp"

namespace orlim::fm {
namespace {

using testing::Scratch;

// With follow false the time lands on the link itself, which is the one way to date a broken link:
// following it would fail with ENOENT. A failed ASSERT here leaves this helper but not the test
// that called it.
void set_mtime(const std::string& path, time_t seconds, bool follow = true) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, follow ? 0 : AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The listing as the page reads it.
Result<json> listed_json(const std::string& path) {
  // Text that is not valid JSON makes json::parse throw, which fails the test, so each use of this
  // helper also checks that the reply is well formed.
  auto text = fm_list(path);
  if (!text) return std::move(text).take_error();
  return json::parse(text->value());
}

// Two entries with the same name would fall together into one, so the caller checks the size of
// the map to notice an entry that is missing or doubled.
std::map<std::string, json> by_name(const json& entries) {
  std::map<std::string, json> out;
  for (const auto& e : entries) out[e["name"].get<std::string>()] = e;
  return out;
}

// The two times lie on either side of the epoch: -315619200 is the start of 1960, 3653 days before
// 1970, and has to come out as 0 because "modified" is unsigned.
TEST(FileEntry, EveryKeyFromAFixtureFolder) {
  Scratch s;
  const time_t t2001 = 1000000000, t1960 = -315619200;
  s.file("ro.txt", "12345", 0444);
  s.file("rw.txt", "123", 0644);
  s.file(".profile", "x");
  s.file("Photo.JPG", "jpeg!!");
  s.file("archive.tar.gz", "");
  s.file("notes.", "n");
  s.file("old", "o");
  s.dir("folder");
  s.link("folder", "to-folder");
  s.link("rw.txt", "to-file");
  s.link("missing-target", "broken");
  // to-folder and to-file are not dated here: their rows expect 1000000000 all the same, since an
  // entry for a working link reports its target's time.
  for (const char* n : {"ro.txt", "rw.txt", ".profile", "Photo.JPG", "archive.tar.gz", "notes.", "folder"}) {
    set_mtime(s.at(n), t2001);
  }
  set_mtime(s.at("old"), t1960);
  set_mtime(s.at("broken"), t2001, false);

  auto listed = listed_json(s.root());
  ASSERT_TRUE(listed) << listed.error();
  const auto e = by_name((*listed)["entries"]);
  // Eight files and folders plus three links. The hidden .profile and the broken link count too: a
  // listing leaves out neither.
  ASSERT_EQ(e.size(), 11u);

  struct Row {
    const char* name;
    bool dir, hidden, link, readonly;
    uint64_t size, modified;
    const char* ext;
  };
  // A link mixes two origins: to-file has the size 3 of rw.txt but an empty ext, because the
  // extension comes from the link's own name. The ext column also shows that a leading dot starts
  // no extension, a final dot gives an empty one, and JPG is lower-cased.
  const Row rows[] = {
      {"ro.txt", false, false, false, true, 5, 1000000000, "txt"},
      {"rw.txt", false, false, false, false, 3, 1000000000, "txt"},
      {".profile", false, true, false, false, 1, 1000000000, ""},
      {"Photo.JPG", false, false, false, false, 6, 1000000000, "jpg"},
      {"archive.tar.gz", false, false, false, false, 0, 1000000000, "gz"},
      {"notes.", false, false, false, false, 1, 1000000000, ""},
      {"old", false, false, false, false, 1, 0, ""},
      {"folder", true, false, false, false, 0, 1000000000, ""},
      {"to-folder", true, false, true, false, 0, 1000000000, ""},
      {"to-file", false, false, true, false, 3, 1000000000, ""},
      {"broken", false, false, true, false, 14, 1000000000, ""},  // its own size: "missing-target"
  };
  const uint64_t now = static_cast<uint64_t>(::time(nullptr));
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(e.count(r.name));
    const json& j = e.at(r.name);
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    // The object iterates its keys in byte order, so comparing the whole list catches an extra key
    // as well as a missing or renamed one.
    EXPECT_EQ(keys, (std::vector<std::string>{"created", "dir", "ext", "hidden", "link", "modified", "name", "path",
                                              "readonly", "size"}));
    EXPECT_EQ(j["path"], s.at(r.name));
    EXPECT_EQ(j["dir"], r.dir);
    EXPECT_EQ(j["hidden"], r.hidden);
    EXPECT_EQ(j["link"], r.link);
    EXPECT_EQ(j["readonly"], r.readonly);
    EXPECT_EQ(j["size"], r.size);
    EXPECT_EQ(j["modified"], r.modified);
    EXPECT_EQ(j["ext"], r.ext);
    // A birth time or 0: never the modification time set above.
    const uint64_t created = j["created"].get<uint64_t>();
    // The file system may keep no birth time, hence the 0. Otherwise it must lie within 600
    // seconds of now; the slack is added rather than subtracted, so the unsigned values cannot
    // wrap.
    EXPECT_TRUE(created == 0 || (created + 600 > now && created <= now + 600)) << created;
  }
}

// The byte FF never occurs in UTF-8, so the texts of an entry carry U+FFFD (EF BF BD) in its
// place, while the item on disk is still found by its raw bytes.
TEST(FileEntry, PathTextsAndNulHolders) {
  Scratch s;
  s.file("bad\xFF.txt", "x");
  auto entry = file_entry_from_metadata(s.at("bad\xFF.txt"));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->name, "bad\xEF\xBF\xBD.txt");
  EXPECT_EQ(entry->path, s.at("bad\xEF\xBF\xBD.txt"));
  // A trailing slash does not empty the name: it is still the last component of the path.
  entry = file_entry_from_metadata(s.root() + "/");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->name, s.root().substr(s.root().rfind('/') + 1));
  EXPECT_TRUE(entry->dir);
  // The root has no last component, so its whole path serves as the name.
  entry = file_entry_from_metadata("/");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->name, "/");
  EXPECT_FALSE(entry->hidden);
  // The text before the NUL names an existing file: it must not be described.
  EXPECT_FALSE(file_entry_from_metadata(s.at("bad\xFF.txt") + std::string("\0x", 2)));
  EXPECT_FALSE(file_entry_from_metadata(s.at("none")));
}

// Nanoseconds are dropped, not rounded: 999999999 does not lift the second. The pair (-1,
// 999999999) is one nanosecond before the epoch and still gives 0, and so does a nanosecond count
// of a full second, which is out of range.
TEST(UnixSeconds, TruncatesAndRefusesBeforeTheEpoch) {
  EXPECT_EQ(unix_seconds(1700000000, 999999999), 1700000000u);
  EXPECT_EQ(unix_seconds(0, 0), 0u);
  EXPECT_EQ(unix_seconds(-1, 999999999), 0u);
  EXPECT_EQ(unix_seconds(5, 1000000000), 0u);
}

// Works on the JSON form of entries, where "dir" can be absent or of another type. That gives
// three ranks: true, then false, then anything else.
TEST(CompareFmEntries, FoldersFirstThenLowerCasedBytes) {
  // dir is taken as json rather than bool so that a row can pass a text such as "yes".
  const auto entry = [](const char* name, json dir) { return json{{"dir", dir}, {"name", name}}; };
  struct Row {
    const char* why;
    json a, b;
    int order;
  };
  // Names compare as bytes after lower-casing, which explains the less obvious rows: "file10"
  // precedes "file2" because '1' (31) is below '2' (32), and '_' (5F) precedes letters because
  // they have become 61 and up; against a capital 'A' (41) it would come after.
  const Row rows[] = {
      {"folder before file", entry("z", true), entry("a", false), -1},
      {"file before no dir key", entry("z", false), json{{"name", "a"}}, -1},
      {"non-boolean dir counts as none", entry("a", "yes"), entry("z", false), 1},
      {"case does not count", entry("Readme", false), entry("README", false), 0},
      {"A before a.txt before b", entry("A", false), entry("a.txt", false), -1},
      {"no natural numbers", entry("file10", false), entry("file2", false), -1},
      {"dot and digits before letters", entry(".x", false), entry("0", false), -1},
      {"underscore before letters", entry("_a", false), entry("a", false), -1},
      {"non-ASCII after ASCII letters", entry("\xC3\xA9", false), entry("z", false), 1},
      {"missing name is empty", json{{"dir", false}}, entry("a", false), -1},
      // Final sigma: ΟΔΟΣ lowers to οδος (ς U+03C2), before οδοσ (σ U+03C3).
      {"final sigma", entry("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", false), entry("\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83", false), -1},
      // İ lowers to i + U+0307: after "i" and "iz" (the mark's bytes are high), before "j".
      {"dotted capital I after i", entry("\xC4\xB0", false), entry("i", false), 1},
      {"dotted capital I after iz", entry("\xC4\xB0", false), entry("iz", false), 1},
      {"dotted capital I before j", entry("\xC4\xB0", false), entry("j", false), -1},
      {"turkic locale does not apply", entry("I", false), entry("i", false), 0},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(compare_fm_entries(r.a, r.b), r.order) << r.why;
    // The swapped call must give the exact opposite, since a sort relies on the order being
    // consistent both ways.
    EXPECT_EQ(compare_fm_entries(r.b, r.a), -r.order) << r.why;
  }
}

// The folder c leads although its name sorts after the others, and "A" precedes "a.txt" because a
// name that is a prefix of another comes first.
TEST(FmList, SortedFoldersFirstAndStable) {
  Scratch s;
  for (const char* n : {"b", "A", "a.txt", "Readme", "README"}) s.file(n);
  s.dir("c");
  auto listed = listed_json(s.root());
  ASSERT_TRUE(listed);
  std::vector<std::string> names;
  for (const auto& e : (*listed)["entries"]) names.push_back(e["name"]);
  // Readme and README keep the listing's order, whatever it is.
  std::vector<std::string> readmes;
  for (const auto& n : names) {
    if (n == "Readme" || n == "README") readmes.push_back(n);
  }
  ASSERT_EQ(readmes.size(), 2u);
  // The two equal names are taken from the reply itself, so the expectation holds whichever of
  // them the file system returns first.
  EXPECT_EQ(names, (std::vector<std::string>{"c", "A", "a.txt", "b", readmes[0], readmes[1]}));
}

// fm_list() puts its reply together by hand, so this guards the text against drifting from what
// the JSON library would write. The names need each kind of care: quotes, backslashes, control
// characters, non-ASCII letters and invalid UTF-8.
TEST(FmList, TheTextIsTheJsonWritersOwn) {
  Scratch s;
  s.dir("d\xFF\"q");
  for (const char* n : {"quote\"d", "back\\slash", "new\nline", "tab\tand\x01", "\xC3\xA9t\xC3\xA9.TXT", "bad\xFF"}) {
    s.file(std::string("d\xFF\"q/") + n, "12");
  }
  s.dir("d\xFF\"q/sub");
  const auto text = fm_list(s.at("d\xFF\"q"));
  ASSERT_TRUE(text) << text.error();
  const json reply = json::parse(text->value());
  // Parsing and dumping again gives the library's own form, with sorted keys and no spaces.
  // Writing "path" before "parent", or escaping a character another way, would break the equality.
  EXPECT_EQ(text->value(), reply.dump()) << "keys in byte order, the same escapes";
  ASSERT_EQ(reply["entries"].size(), 7u);
  EXPECT_EQ(reply["entries"][0]["name"], "sub");
  EXPECT_EQ(reply["path"], s.at("d\xEF\xBF\xBD\"q"));
  for (const auto& e : reply["entries"]) {
    const auto entry = file_entry_from_metadata(s.at("d\xFF\"q/") + e["name"].get<std::string>());
    if (!entry) continue;  // bad\xFF reads back as another name
    // The listing drops each entry's path while it sorts and joins it again from the converted
    // folder text. Comparing with an entry made directly from the item shows that both ways give
    // the same path.
    EXPECT_EQ(e, to_json(*entry)) << e.dump();
  }
}

// "path" gives back the text as it was asked for, while "parent" is worked out by components:
// "sub//docs/." loses both the dot and docs and gives "sub". The root alone answers null.
TEST(FmList, PathAndParent) {
  Scratch s;
  s.dir("sub/docs");
  s.file("sub/docs/x");
  struct Row {
    std::string path;
    json parent;
  };
  const Row rows[] = {
      {s.at("sub"), s.root()},
      {s.at("sub/"), s.root()},
      {s.at("sub//docs/."), s.at("sub")},
      {"/", nullptr},
  };
  for (const auto& r : rows) {
    auto listed = listed_json(r.path);
    ASSERT_TRUE(listed) << r.path;
    EXPECT_EQ((*listed)["path"], r.path);
    EXPECT_EQ((*listed)["parent"], r.parent) << r.path;
  }
  // A relative path answers entry paths joined to it and an empty parent.
  char cwd[4096];
  ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
  ASSERT_EQ(::chdir(s.at("sub").c_str()), 0);
  auto rel = listed_json("docs");
  // The old directory is restored before rel is examined, so a failed listing does not leave later
  // tests running in the scratch folder.
  ASSERT_EQ(::chdir(cwd), 0);
  ASSERT_TRUE(rel);
  // A single relative component has an empty parent text, which differs from the null that means
  // there is no parent.
  EXPECT_EQ((*rel)["parent"], "");
  EXPECT_EQ((*rel)["entries"][0]["path"], "docs/x");
  // A folder path that already ends in '/' gets no second one.
  auto slash = listed_json(s.at("sub/docs/"));
  ASSERT_TRUE(slash);
  EXPECT_EQ((*slash)["entries"][0]["path"], s.at("sub/docs/x"));
  // An empty folder must still give an array, not null or a missing key.
  EXPECT_EQ((*listed_json(s.dir("empty")))["entries"], json::array());
}

// The folder is opened with O_DIRECTORY, which turns down the pipe before an open could block on
// it. A link is followed first, so a link to a file fails just as the file does.
TEST(FmList, Errors) {
  Scratch s;
  s.file("file");
  s.link("file", "link-to-file");
  s.fifo("pipe");  // must fail at once, not wait for a writer
  struct Row {
    std::string path;
    const char* error;
  };
  // In the last row the text before the NUL names the scratch folder, which exists: without the
  // check ahead of the open, that folder would be listed instead.
  const Row rows[] = {
      {s.at("file"), "Not a directory (os error 20)"},
      {s.at("link-to-file"), "Not a directory (os error 20)"},
      {s.at("pipe"), "Not a directory (os error 20)"},
      {s.at("missing"), "No such file or directory (os error 2)"},
      {s.root() + std::string("\0/x", 3), "Invalid argument (os error 22)"},
  };
  for (const auto& r : rows) {
    auto listed = listed_json(r.path);
    ASSERT_FALSE(listed) << r.path;
    EXPECT_EQ(listed.error(), r.error);
  }
}

TEST(FmListAndProps, UnreadableFolders) {
  Scratch s;
  s.dir("locked");
  s.file("locked/x", "12345");
  s.dir("tree/open");
  s.file("tree/open/y", "1");
  s.dir("tree/closed");
  s.file("tree/closed/z", "1");
  ::chmod(s.at("locked").c_str(), 0);
  ::chmod(s.at("tree/closed").c_str(), 0);
  // Both answers are joined into one text, because the calls run inside testing::unprivileged()
  // and a single string comes back from there.
  const std::string seen = testing::unprivileged([&] {
    return listed_json(s.at("locked")).error() + "|" + (*fm_props(s.at("tree")))["contains"].dump();
  });
  // The closed folder counts itself, but what it holds is left out without notice.
  EXPECT_EQ(seen, "Permission denied (os error 13)|{\"bytes\":1,\"dirs\":2,\"files\":1}");
}

// Opening the folder follows a link, and the entry of a link to a folder counts as a folder. Hence
// z-link stands before a-file although its name sorts last.
TEST(FmList, LinkToAFolderListsTheTargetAndSortsAmongFolders) {
  Scratch s;
  s.dir("real");
  s.file("real/inside");
  s.file("a-file");
  s.link("real", "z-link");
  auto listed = listed_json(s.at("z-link"));
  ASSERT_TRUE(listed);
  EXPECT_EQ((*listed)["entries"][0]["name"], "inside");
  auto top = listed_json(s.root());
  ASSERT_TRUE(top);
  std::vector<std::string> names;
  for (const auto& e : (*top)["entries"]) names.push_back(e["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"real", "z-link", "a-file"}));
}

TEST(FmProps, EntryAndTotals) {
  Scratch s;
  s.file("f", "0123456789");
  s.dir("empty");
  s.dir("tree/sub");
  s.file("tree/ten", "0123456789");
  s.link("/some/where", "tree/sub/link");  // its own size: 11
  s.link("tree", "to-tree");
  s.link("nothing", "broken");

  // fm_props() answers one fixed text here, without the system's error number that fm_list()
  // gives. A NUL after the name of an existing file gets the same answer.
  EXPECT_EQ(fm_props(s.at("missing")).error(), "not found");
  EXPECT_EQ(fm_props(s.at("f") + std::string("\0", 1)).error(), "not found");
  struct Row {
    const char* rel;
    json contains;  // null: no "contains" key
  };
  // tree holds 10 bytes in ten and 11 in the link's own text, which makes 21; the link counts as a
  // file and is not followed. to-tree gives the same totals, so a link given as the starting point
  // is followed.
  const Row rows[] = {
      {"f", nullptr},
      {"broken", nullptr},
      {"empty", {{"bytes", 0}, {"dirs", 0}, {"files", 0}}},
      {"tree", {{"bytes", 21}, {"dirs", 1}, {"files", 2}}},
      {"to-tree", {{"bytes", 21}, {"dirs", 1}, {"files", 2}}},
  };
  for (const auto& r : rows) {
    auto props = fm_props(s.at(r.rel));
    ASSERT_TRUE(props) << r.rel;
    // The path stays that of the link even when the totals come from its target.
    EXPECT_EQ((*props)["path"], s.at(r.rel));
    if (r.contains.is_null()) {
      EXPECT_FALSE(props->contains("contains")) << r.rel;
    } else {
      EXPECT_EQ((*props)["contains"], r.contains) << r.rel;
    }
  }
}

TEST(FmProps, CapStopsCountingWithoutNotice) {
  Scratch s;
  // 3 items at the top; the folder's 2 items come after.
  s.dir("d");
  s.file("d/x", "1");
  s.file("d/y", "22");
  s.file("a", "333");
  s.file("b", "4444");
  struct Row {
    uint64_t cap;
    uint64_t counted;  // dirs + files
  };
  // The walk finishes the top level before it goes down, so a cap of 4 counts d, a, b and one of x
  // and y. A cap of 6 is more than there is and still gives 5.
  const Row rows[] = {{0, 0}, {1, 1}, {3, 3}, {4, 4}, {5, 5}, {6, 5}};
  for (const auto& r : rows) {
    auto props = fm_props(s.root(), r.cap);
    ASSERT_TRUE(props);
    const json& c = (*props)["contains"];
    // Only the sum is compared: with a cap of 1 the counted item may be the folder or a file,
    // depending on the order in which the items are read.
    EXPECT_EQ(c["dirs"].get<uint64_t>() + c["files"].get<uint64_t>(), r.counted) << r.cap;
  }
  // A cap equal to the number of items loses nothing: 1 + 2 + 3 + 4 bytes in four files, and one
  // folder.
  EXPECT_EQ((*fm_props(s.root(), 5))["contains"], (json{{"bytes", 10}, {"dirs", 1}, {"files", 4}}));
}

}  // namespace
}  // namespace orlim::fm
