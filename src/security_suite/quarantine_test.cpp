/*
 * Runs the quarantine calls on real files in a scratch folder and checks the JSON reply or error
 * text, the entries held in memory and what lies on disk. Most tests quarantine a file, change
 * what stands at its path, then restore it by its bare name and look where the bytes landed.
 * Entries live in the fixture's state_, so within one test a later step sees what earlier ones
 * left; the table-driven tests rely on this, reusing one name per row. Rows that need a link or
 * folder of another account are passed over without a message unless run as root.
 */
#include "security_suite/quarantine.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "base/protected_path.hpp"
#include "base/unique_fd.hpp"
#include "security_suite/protection_settings.hpp"
#include "security_suite/tests/fixture.hpp"

namespace orlim::security {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A link that root gives to another account.
void link_of_another_account(const std::string& target, const std::string& at) {
  ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
  // lchown changes the owner of the link itself; chown would follow it and give away the target
  // instead, leaving a link that still counts as the user's own.
  ASSERT_EQ(::lchown(at.c_str(), 4242, 4242), 0) << at;
}

// Gives each test its own empty state_ and a private folder name inside its scratch folder, so
// neither entries nor copies carry over from one test to the next.
class Quarantine : public testing::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    // Only the name is set and no folder is made: the first test checks that quarantining creates
    // the whole chain, and tests that need the folder beforehand create it themselves.
    qdir_ = path("var/moved-aside/security-quarantine");
  }
  // For steps that must succeed, under the default limits. A failure is recorded with its error
  // text and a null json comes back, so the test runs on rather than reading a missing reply.
  json quarantine(const std::string& p) {
    auto r = av_quarantine(state_, p, qdir_);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? *r : json();
  }
  // The "(ok) " prefix keeps a success from ever matching an expected error text, and puts the
  // unexpected reply into the failure message.
  std::string error_of(const Result<json>& r) { return r.ok() ? "(ok) " + r->dump() : r.error(); }
  uint64_t count() { return status(state_)->at("quarantine_count"); }
  // Puts the items in order by their JSON text, so comparisons do not depend on the order in which
  // the quarantine lists them.
  json sorted_items() {
    json items = av_quarantine_list(state_)->at("items");
    std::sort(items.begin(), items.end(), [](const json& a, const json& b) { return a.dump() < b.dump(); });
    return items;
  }
  // lstat reports on a link itself rather than on its target. The mask drops the file type but
  // keeps the set-id and sticky bits, so 04755 is seen whole.
  static mode_t mode_of(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  }
  SecurityState state_;
  std::string qdir_;
};

TEST_F(Quarantine, HoldsAndCopiesWithoutTouchingTheFile) {
  const std::string p = put("docs/report.pdf", "%PDF body");
  // The set-user-id and execute bits are there to be lost: the file must keep 04755 while its copy
  // comes out as 0644.
  ASSERT_EQ(::chmod(p.c_str(), 04755), 0);
  EXPECT_EQ(quarantine(p), (json{{"original", p}, {"quarantined", "report.pdf"}, {"size", 9}}));
  EXPECT_EQ(read(p), "%PDF body");
  EXPECT_EQ(mode_of(p), 04755u);
  EXPECT_EQ(count(), 1u);
  // The path is pasted into JSON text unescaped, which works as long as the scratch path holds no
  // quote or backslash.
  EXPECT_EQ(sorted_items(), json::parse(R"([{"name":"report.pdf","original":")" + p + R"(","size":9}])"));
  // The copy: in a folder made private all the way down, never executable or set-id.
  EXPECT_EQ(read(qdir_ + "/report.pdf"), "%PDF body");
  EXPECT_EQ(mode_of(qdir_ + "/report.pdf"), 0644u);
  for (const char* d : {"var", "var/moved-aside", "var/moved-aside/security-quarantine"}) {
    EXPECT_EQ(mode_of(path(d)), 0700u) << d;
  }
  // Exactly one item in the folder also shows that no temporary file stays behind after the copy
  // is written.
  EXPECT_EQ(std::distance(fs::directory_iterator(qdir_), fs::directory_iterator()), 1);
}

TEST_F(Quarantine, NamesAndSizes) {
  struct Row {
    const char* name;
    std::string file;   // created in the scratch folder
    std::string given;  // as the page names it, after the scratch folder
    std::string content;
    const char* key;
  };
  const std::vector<Row> rows = {
      {"an empty file", "empty.txt", "/empty.txt", "", "empty.txt"},
      {"inner dot components do not count", "dir/b", "/./dir/./b", "12345", "b"},
      {"doubled slashes do not count", "dir/c", "//dir//c", "abc", "c"},
  };
  for (const Row& r : rows) {
    put(r.file, r.content);
    // Joined as plain text, since a path type could tidy the doubled slashes or dots away. The
    // reply must repeat the path as given, while the key is only its last component: "//dir//c" is
    // held as "c".
    const std::string given = dir_ + r.given;
    auto reply = av_quarantine(state_, given, qdir_);
    ASSERT_TRUE(reply.ok()) << r.name;
    EXPECT_EQ(*reply, (json{{"original", given}, {"quarantined", r.key}, {"size", r.content.size()}})) << r.name;
  }
}

// The key is the file name without its folder, so two files called notes.txt share one entry and
// one copy. The later one wins in both places, and the first content can no longer be restored.
TEST_F(Quarantine, SecondFileOfOneNameReplacesTheFirst) {
  const std::string first = put("a/notes.txt", "first");
  const std::string second = put("b/notes.txt", "second!");
  quarantine(first);
  quarantine(second);
  EXPECT_EQ(count(), 1u);
  EXPECT_EQ(sorted_items(), json::parse(R"([{"name":"notes.txt","original":")" + second + R"(","size":7}])"));
  EXPECT_EQ(read(qdir_ + "/notes.txt"), "second!");
}

TEST_F(Quarantine, UnreadablePathsAnswerAtOnce) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  const std::string big = put("big", "");
  // One byte past the per-file bound, 134217729 in all. truncate makes it a single hole, so the
  // test needs no such room on disk.
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(kQuarantineMaxBytes) + 1), 0);
  // The explicit length 1 is needed: built from the literal alone, the string would end at the NUL
  // and be empty. The file "f" exists, so code that cut the path at the NUL would find it and
  // wrongly succeed.
  const std::string with_nul = put("f", "x") + std::string("\0", 1);
  const std::string file = put("plain", "x");
  // The FIFO has no writer and /dev/zero has no end, so code that opened them like ordinary files
  // could hang here rather than fail. The last three paths add a slash to an existing regular
  // file, which makes the system treat it as a folder.
  for (const std::string& p : {mkdir("folder"), path("fifo"), path("missing"), big, with_nul,
                               std::string("/dev/zero"), std::string(), file + "/", file + "/.", file + "/.."}) {
    EXPECT_EQ(error_of(av_quarantine(state_, p, qdir_)), "cannot read file") << p;
  }
  EXPECT_EQ(count(), 0u);
  EXPECT_FALSE(fs::exists(qdir_ + "/big"));
}

TEST_F(Quarantine, StatusCountsEntriesNotCopies) {
  quarantine(put("x1", "1"));
  quarantine(put("x2", "2"));
  EXPECT_EQ(count(), 2u);
  EXPECT_EQ(*av_quarantine_delete(state_, "x1"), (json{{"deleted", "x1"}}));
  EXPECT_EQ(count(), 1u);
  EXPECT_EQ(error_of(av_quarantine_delete(state_, "x1")), "not quarantined");
  // Deleting drops the entry from memory only; the copy on disk stays, which is why the count
  // cannot be taken from the folder.
  EXPECT_TRUE(fs::exists(qdir_ + "/x1"));
  EXPECT_EQ(sorted_items().size(), 1u);
}

TEST_F(Quarantine, RestoreWritesTheHeldContentBack) {
  const std::string gone = put("gone.txt", "held bytes");
  const std::string changed = put("changed.txt", "short");
  quarantine(gone);
  quarantine(changed);
  fs::remove(gone);
  // Longer than the five bytes held, so a restore that did not cut the file to its new length
  // would leave a visible tail.
  put("changed.txt", "a much longer text than before");
  // The umask belongs to the whole process. It is set for this one restore, to make the mode of
  // the newly created file predictable, and put back at once.
  const mode_t was = ::umask(027);
  auto restored = av_quarantine_restore(state_, "gone.txt");
  ::umask(was);
  EXPECT_EQ(*restored, (json{{"restored", "gone.txt"}, {"to", gone}}));
  EXPECT_EQ(read(gone), "held bytes");
  EXPECT_EQ(mode_of(gone), 0640u);  // 0666 less the umask
  EXPECT_EQ(*av_quarantine_restore(state_, "changed.txt"), (json{{"restored", "changed.txt"}, {"to", changed}}));
  EXPECT_EQ(read(changed), "short");
  EXPECT_EQ(count(), 0u);
  EXPECT_EQ(error_of(av_quarantine_restore(state_, "gone.txt")), "not quarantined");
}

TEST_F(Quarantine, FailedRestoreDropsTheEntry) {
  const std::string p = put("sub/f", "data");
  quarantine(p);
  // The restore does not make missing folders again, so with "sub" gone there is nowhere to write.
  fs::remove_all(path("sub"));
  EXPECT_EQ(error_of(av_quarantine_restore(state_, "f")), "cannot restore");
  EXPECT_FALSE(fs::exists(path("sub")));
  // The failed attempt has already used up the entry, so a second try gets a different error from
  // the first.
  EXPECT_EQ(error_of(av_quarantine_restore(state_, "f")), "not quarantined");
  EXPECT_EQ(count(), 0u);
}

// What another account, or the file system, put at the file's name: nothing is written
// through it, and a FIFO is never opened, so the restore cannot wait for a reader.
TEST_F(Quarantine, RestoreNeverWritesThroughWhatTookTheFilesPlace) {
  // replace puts something at target once the file there is gone; victim is the file that must
  // survive. The lambdas capture nothing, so they convert to plain function pointers.
  struct Row {
    const char* name;
    void (*replace)(const std::string& target, const std::string& victim);
    bool needs_root;
  };
  const std::vector<Row> rows = {
      {"another account's link to another file",
       [](const std::string& t, const std::string& v) { link_of_another_account(v, t); }, true},
      {"another account's dangling link",
       [](const std::string& t, const std::string& v) { link_of_another_account(v + "-new", t); }, true},
      {"a FIFO", [](const std::string& t, const std::string&) { ASSERT_EQ(::mkfifo(t.c_str(), 0600), 0); }, false},
      {"the user's own link to a FIFO",
       [](const std::string& t, const std::string& v) {
         ASSERT_EQ(::mkfifo((v + "-fifo").c_str(), 0600), 0);
         ASSERT_EQ(::symlink((v + "-fifo").c_str(), t.c_str()), 0);
       },
       false},
      {"a folder", [](const std::string& t, const std::string&) { ASSERT_EQ(::mkdir(t.c_str(), 0700), 0); }, false},
  };
  const std::string victim = put("victim", "keep me");
  for (const Row& r : rows) {
    if (r.needs_root && ::geteuid() != 0) continue;
    const std::string target = put("target", "quarantined");
    quarantine(target);
    // The name has to be free first: symlink, mkfifo and mkdir all fail when something already
    // stands there.
    fs::remove(target);
    r.replace(target, victim);
    EXPECT_EQ(error_of(av_quarantine_restore(state_, "target")), "cannot restore") << r.name;
    EXPECT_EQ(read(victim), "keep me") << r.name;
    // Opening a dangling link with permission to create would make its target, so this file
    // appearing would mean the link had been followed.
    EXPECT_FALSE(fs::exists(victim + "-new")) << r.name;
    // Clears the name for the next row. fs::remove takes away a link and not its target, and for
    // the "-fifo" name, which only one row creates, it returns false without an error.
    fs::remove(target);
    fs::remove(victim + "-fifo");
  }
}

TEST_F(Quarantine, NamesThatAreNotOneComponentAreNotHeld) {
  quarantine(put("f", "x"));
  // "f" is held, so reducing "x/f", "/f" or "f/" to the last component would wrongly find it. The
  // count afterwards shows that none of the deletes touched the entry.
  for (const char* name : {"", ".", "..", "x/f", "/f", "f/"}) {
    EXPECT_EQ(error_of(av_quarantine_restore(state_, name)), "not quarantined") << name;
    EXPECT_EQ(error_of(av_quarantine_delete(state_, name)), "not quarantined") << name;
  }
  EXPECT_EQ(count(), 1u);
}

TEST_F(Quarantine, PlantedLinkAtTheCopysNameIsReplacedNotFollowed) {
  const std::string victim = put("victim", "keep me");
  ASSERT_TRUE(fs::create_directories(qdir_));
  // The folder must be private for a copy to be made at all. Were the copy skipped, the planted
  // link would stay in place and its replacement would go untested.
  ASSERT_EQ(::chmod(qdir_.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(victim.c_str(), (qdir_ + "/evil.txt").c_str()), 0);
  quarantine(put("evil.txt", "payload"));
  EXPECT_EQ(read(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(qdir_ + "/evil.txt"));
  EXPECT_EQ(read(qdir_ + "/evil.txt"), "payload");
}

TEST_F(Quarantine, UntrustedFolderMeansNoCopyAndANormalReply) {
  struct Row {
    const char* name;
    bool needs_root;
    void (*prepare)(const std::string& qdir);
  };
  const std::vector<Row> rows = {
      {"a world-writable folder", false, [](const std::string& q) { ASSERT_EQ(::chmod(q.c_str(), 0777), 0); }},
      {"a world-writable parent", false,
       [](const std::string& q) { ASSERT_EQ(::chmod(fs::path(q).parent_path().c_str(), 0777), 0); }},
      {"a folder of another user", true,
       [](const std::string& q) {
         const passwd* nobody = ::getpwnam("nobody");
         ASSERT_NE(nobody, nullptr);
         ASSERT_EQ(::chown(q.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
       }},
      {"a link to a private folder", false,
       [](const std::string& q) {
         fs::rename(q, q + "-real");
         fs::create_directory_symlink(q + "-real", q);
       }},
  };
  const std::string p = put("f.bin", "bytes");
  for (const Row& r : rows) {
    if (r.needs_root && ::geteuid() != 0) continue;
    // Starts each row from a fresh folder, since the row before left changed modes, another owner
    // or a link behind.
    fs::remove_all(path("var"));
    fs::create_directories(qdir_);
    ASSERT_EQ(::chmod(qdir_.c_str(), 0700), 0);
    r.prepare(qdir_);
    EXPECT_EQ(quarantine(p), (json{{"original", p}, {"quarantined", "f.bin"}, {"size", 5}})) << r.name;
    EXPECT_FALSE(fs::exists(qdir_ + "/f.bin")) << r.name;
    // Looks in the folder behind the link, for the row that makes one; in the other rows no
    // "-real" folder exists and the check holds by itself.
    EXPECT_FALSE(fs::exists(qdir_ + "-real/f.bin")) << r.name;
  }
  // Every row quarantines the same file, so each entry replaces the last and one remains however
  // many rows were run.
  EXPECT_EQ(count(), 1u);
}

// Between quarantine and restore the folder the file came from is made again, or its
// name, a folder above it or the file's own name is given to a link. The restore writes
// where the path leads now through the user's own links, and never through another
// account's (that account owns the folder, say, and points it at one of the user's).
TEST_F(Quarantine, RestoreFollowsOnlyTheUsersOwnLinks) {
  struct Row {
    const char* name;
    const char* given;  // the quarantined path, under the scratch folder
    std::function<void()> change;
    const char* lands;  // where the held bytes are written, or null for "cannot restore"
    bool needs_root = false;
  };
  // The old folder is renamed rather than removed, so that a restore which still reached it, by
  // whatever route, would leave a file in theirs.old for the checks below to find.
  const auto swap_folder = [this](const std::string& target, bool theirs) {
    fs::rename(path("theirs"), path("theirs.old"));
    if (theirs) {
      link_of_another_account(path(target), path("theirs"));
    } else {
      fs::create_directory_symlink(path(target), path("theirs"));
    }
  };
  const std::vector<Row> rows = {
      {"nothing changed but the file's removal", "theirs/notes", [] {}, "theirs/notes"},
      {"a new folder made in its place",
       "theirs/notes",
       [this] {
         fs::rename(path("theirs"), path("theirs.old"));
         fs::create_directory(path("theirs"));
       },
       "theirs/notes"},
      {"the folder swapped for the user's own link", "theirs/notes", [=] { swap_folder("mine", false); },
       "mine/notes"},
      {"the user's own link at the name",
       "theirs/notes",
       [this] { fs::create_symlink(path("mine/notes"), path("theirs/notes")); },
       "mine/notes"},
      {"the user's own dangling link at the name",
       "theirs/notes",
       [this] { fs::create_symlink("../mine-empty/new", path("theirs/notes")); },
       "mine-empty/new"},
      {"reached through the user's link that still leads there", "via/notes", [] {}, "theirs/notes"},
      {"the folder swapped for another account's link to the user's", "theirs/notes",
       [=] { swap_folder("mine", true); }, nullptr, true},
      {"the folder swapped for another account's link to one without the file", "theirs/notes",
       [=] { swap_folder("mine-empty", true); }, nullptr, true},
      {"a folder above swapped for another account's link", "theirs/sub/notes", [=] { swap_folder("mine", true); },
       nullptr, true},
      {"another account's link at the name",
       "theirs/notes",
       [this] { link_of_another_account(path("mine/notes"), path("theirs/notes")); },
       nullptr,
       true},
      {"reached through another account's link that still leads there",
       "via/notes",
       [this] {
         fs::remove(path("via"));
         link_of_another_account(path("theirs"), path("via"));
       },
       nullptr,
       true},
      {"the user's link through another account's link",
       "via/notes",
       [this] {
         fs::remove(path("via"));
         // "via" is the user's own link and leads to "hop", which is not. Checking the owner of
         // the first link alone would let this through.
         fs::create_directory_symlink("hop", path("via"));
         link_of_another_account(path("theirs"), path("hop"));
       },
       nullptr,
       true},
      {"more links of the user's own than one walk follows",
       "theirs/notes",
       [this] {
         fs::rename(path("theirs"), path("theirs.old"));
         // Makes kMaxLinksFollowed + 1 links in a chain. With a limit of 2 it would be theirs to
         // hop1, hop1 to hop2, hop2 to theirs.old: three links. All are the user's own and the
         // chain ends in a real folder, so only their number can cause the refusal.
         for (int i = 0; i <= kMaxLinksFollowed; ++i) {
           const std::string next = i == kMaxLinksFollowed ? "theirs.old" : "hop" + std::to_string(i + 1);
           fs::create_directory_symlink(next, path(i == 0 ? "theirs" : "hop" + std::to_string(i)));
         }
       },
       nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.needs_root && ::geteuid() != 0) continue;
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    put("theirs/notes", "held bytes");
    put("theirs/sub/notes", "held bytes");
    put("mine/notes", "keep me");
    put("mine/sub/notes", "keep me");
    mkdir("mine-empty");
    fs::create_directory_symlink(path("theirs"), path("via"));
    const std::string given = path(r.given);
    quarantine(given);
    // Removed before the change, so a row without a link tests creating the file, and anything
    // later found under the old name was written by the restore.
    fs::remove(given);
    r.change();
    auto restored = av_quarantine_restore(state_, "notes");
    if (r.lands) {
      // "to" repeats the path as it was quarantined, even when links took the bytes elsewhere: a
      // row may land in mine/notes and still answer theirs/notes.
      const json expected{{"restored", "notes"}, {"to", given}};
      EXPECT_EQ(error_of(restored), "(ok) " + expected.dump());
      EXPECT_EQ(read(path(r.lands)), "held bytes");
    } else {
      EXPECT_EQ(error_of(restored), "cannot restore");
    }
    // An empty string stands for "nowhere". It equals none of the names below, so a row that must
    // fail has all the user's files checked as untouched.
    const std::string lands = r.lands ? r.lands : "";
    for (const char* own : {"mine/notes", "mine/sub/notes"}) {
      if (lands != own) {
        EXPECT_EQ(read(path(own)), "keep me") << own;
      }
    }
    if (lands != "mine-empty/new") {
      EXPECT_TRUE(fs::is_empty(path("mine-empty")));
    }
    // Cuts seven characters before the prefix is tested, so each given path must be at least that
    // long or substr throws; "via/notes" has nine, and its cut result goes unused.
    const std::string from_theirs = std::string(r.given).substr(std::string("theirs/").size());
    if (!r.lands && std::string(r.given).starts_with("theirs/")) {
      EXPECT_FALSE(fs::exists(path("theirs.old/" + from_theirs))) << "written into the old folder";
    }
    EXPECT_EQ(count(), 0u);
  }
}

TEST_F(Quarantine, RelativePathIsJudgedFromTheWorkingFolderOfTheRestore) {
  const std::string ours = put("theirs/notes", "held bytes");
  put("mine/notes", "keep me");
  const fs::path was = fs::current_path();
  // The working folder belongs to the whole process, so it is saved above and put back before the
  // final reads; the scratch paths do not depend on it.
  fs::current_path(path("theirs"));
  quarantine("notes");
  fs::remove(ours);
  EXPECT_EQ(*av_quarantine_restore(state_, "notes"), (json{{"restored", "notes"}, {"to", "notes"}}));
  EXPECT_EQ(read(ours), "held bytes");
  // The same text from another working folder names another file, and that is the one written.
  quarantine("./notes");
  // "./notes" now leads to mine/notes, so its "keep me" is overwritten, while theirs/notes keeps
  // what the first restore wrote.
  fs::current_path(path("mine"));
  EXPECT_EQ(*av_quarantine_restore(state_, "notes"), (json{{"restored", "notes"}, {"to", "./notes"}}));
  fs::current_path(was);
  EXPECT_EQ(read(path("mine/notes")), "held bytes");
  EXPECT_EQ(read(ours), "held bytes");
}

// Blocks a file takes on disk, in units of 512 bytes.
blkcnt_t blocks_of(const std::string& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_blocks;
}

TEST_F(Quarantine, HolesStayHolesInTheCopyAndTheRestore) {
  struct Piece {
    off_t at;
    std::string bytes;
  };
  struct Row {
    const char* name;
    off_t length;
    std::vector<Piece> pieces;
  };
  const std::string block(4096, 'd');
  // write_keeping_holes works in blocks of 4096. The "tail" row ends in a block of 4092 zeros and
  // four letters, which counts as data. The unaligned piece starts 17 bytes into the block at
  // 1048576, and that block is written whole. The last row is 12293 bytes long, so its final block
  // has only five.
  const std::vector<Row> rows = {
      {"data at both ends", off_t{8} << 20, {{0, block}, {(off_t{8} << 20) - 4, "tail"}}},
      {"ends in a hole", off_t{8} << 20, {{0, "head"}, {(off_t{1} << 20) + 17, "middle, unaligned"}}},
      {"nothing but a hole", off_t{8} << 20, {}},
      {"zeros written out", off_t{1} << 20, {{0, std::string(size_t{1} << 20, '\0')}}},
      {"no hole at all", 3 * 4096 + 5, {{0, std::string(3 * 4096 + 5, 'x')}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string p = path("sparse");
    {
      // O_TRUNC empties what the previous row restored under this name, which could otherwise add
      // blocks to this row. The inner scope closes the file before it is read and measured.
      UniqueFd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
      ASSERT_TRUE(fd.valid());
      for (const Piece& piece : r.pieces) {
        ASSERT_EQ(::pwrite(fd.get(), piece.bytes.data(), piece.bytes.size(), piece.at),
                  static_cast<ssize_t>(piece.bytes.size()));
      }
      // Extends the file to its full length without writing, which is what makes a hole at the
      // end; where the data already reaches that far it changes nothing.
      ASSERT_EQ(::ftruncate(fd.get(), r.length), 0);
    }
    const std::string content = read(p);
    const blkcnt_t source_blocks = blocks_of(p);
    EXPECT_EQ(quarantine(p)["size"], r.length);
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of content.
    EXPECT_TRUE(read(qdir_ + "/sparse") == content) << "the copy's content";
    // At most, not equal: zeros that were written out take room in the source but may become a
    // hole in the copy.
    EXPECT_LE(blocks_of(qdir_ + "/sparse"), source_blocks) << "the copy";
    fs::remove(p);
    ASSERT_TRUE(av_quarantine_restore(state_, "sparse").ok());
    EXPECT_TRUE(read(p) == content) << "the restored content";
    EXPECT_LE(blocks_of(p), source_blocks) << "the restore";
  }
}

TEST_F(Quarantine, BoundsTheBytesHeldOverAllEntries) {
  enum class Op { Quarantine, Delete, Restore };
  struct Step {
    Op op;
    std::string file;  // under the scratch folder; its name is the entry's
    off_t size;        // for Quarantine: the file's length, all of it one hole
    bool ok;
  };
  const QuarantineLimits limits{1000, 2500};
  // The bytes held run 1000, 2000, then 2500 with "three"; 501 would have made 2501. An empty file
  // still fits at the bound, but one byte does not. b/one frees 1000 and takes 1000. Deleting
  // "two" leaves 1500, "four" fills it to 2500, restoring "three" leaves 2000, and the last 500
  // reach the bound again. The order matters: each step counts on the total before it.
  const std::vector<Step> steps = {
      {Op::Quarantine, "a/one", 1000, true},
      {Op::Quarantine, "a/too-long", 1001, false},
      {Op::Quarantine, "a/two", 1000, true},
      {Op::Quarantine, "a/three", 501, false},
      {Op::Quarantine, "a/three", 500, true},  // exactly at the bound
      {Op::Quarantine, "a/empty", 0, true},
      {Op::Quarantine, "a/four", 1, false},
      {Op::Quarantine, "b/one", 1000, true},  // replaces a/one, whose bytes go
      {Op::Delete, "a/two", 0, true},
      {Op::Quarantine, "a/four", 1000, true},
      {Op::Quarantine, "a/five", 1, false},
      {Op::Restore, "a/three", 0, true},
      {Op::Quarantine, "a/five", 500, true},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE("step " + std::to_string(i) + ": " + step.file);
    const std::string p = path(step.file);
    const std::string name = fs::path(p).filename();
    Result<json> got = err("not run");
    switch (step.op) {
      case Op::Quarantine:
        put(step.file, "");
        // put leaves an empty file and truncate stretches it, so holes are what fill the bounds
        // here: they count at full length though they take no room on disk.
        ASSERT_EQ(::truncate(p.c_str(), step.size), 0);
        got = av_quarantine(state_, p, qdir_, limits);
        break;
      case Op::Delete:
        got = av_quarantine_delete(state_, name);
        break;
      case Op::Restore:
        got = av_quarantine_restore(state_, name);
        break;
    }
    EXPECT_EQ(got.ok(), step.ok) << error_of(got);
    if (!step.ok) {
      // Passing either bound gives the same text as an unreadable file, so a caller cannot tell
      // from the reply which bound was met.
      EXPECT_EQ(error_of(got), "cannot read file");
    }
  }
  size_t held = 0;
  const json items = av_quarantine_list(state_)->at("items");
  for (const auto& item : items) held += item["size"].get<size_t>();
  EXPECT_EQ(held, 2500u);
}

TEST_F(Quarantine, ListOfAnEmptyQuarantine) {
  // With no entries "items" must still be an array, not null, so that a reader can loop over it
  // without a special case.
  EXPECT_EQ(av_quarantine_list(state_)->dump(), R"({"items":[]})");
}

}  // namespace
}  // namespace orlim::security
