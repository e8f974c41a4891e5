/*
 * Tests the way from a begun upload to an installed program, with real files in a scratch folder
 * and a shell script standing in for pkexec. The helpers upload and install go through the same
 * slot functions as the commands, but on the test's own thread. The script leaves its arguments
 * and a copy of the package behind, and the tests read these traces, the applications folder and
 * the number of files left in the upload folder to see what each outcome did.
 */
#include "plenor/plenor_install.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testing/test_signer.hpp"

namespace orlim::plenor {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::wait_until;
using testing::write_file;
using nlohmann::json;

class PlenorInstallTest : public ::testing::Test {
 protected:
  ::orlim::testing::ScratchDir scratch{"orlim-plenor-test"};
  void SetUp() override {
    root = scratch.path();
    bin = root + "/bin";
    home = root + "/home";
    fs::create_directories(bin);
    fs::create_directories(home);
    // Records its arguments, then ends as root/pkexec-mode says: a code, or "kill".
    write_file(bin + "/pkexec",
               "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + root + "/pkexec-args\ncp \"$4\" " + root +
                   "/pkexec-saw\nsleep \"$(cat " + root + "/pkexec-delay 2>/dev/null || echo 0)\"\nmode=$(cat " +
                   root + "/pkexec-mode)\n[ \"$mode\" = kill ] && kill -9 $$\nexit \"$mode\"\n",
               0755);
    // The script reads its exit code from this file, so it has to exist before the first install.
    set_pkexec("0");
    env.home = home;
    // The env holds a view, so key_pem must outlive it and must not be reassigned while in use.
    env.public_key_pem = key_pem;
    // The fake's folder comes first, ahead of a real pkexec in the system folders.
    env.path_env = bin + ":/usr/bin:/bin";
  }

  void set_pkexec(const std::string& mode) { write_file(root + "/pkexec-mode", mode, 0644); }
  // Begins an upload and sends all bytes as one chunk; empty bytes send none, which leaves an
  // upload that was begun but never filled. The returned path is where begin put the file, and
  // taking the upload moves it away from there.
  std::string upload(const std::string& name, const std::string& bytes, uint64_t total = 0) {
    auto path = begin_download(slot, root, kPlenorFolderName, name, total);
    EXPECT_TRUE(path.ok()) << path.error();
    if (!bytes.empty()) {
      EXPECT_TRUE(append_chunk(slot, testing::TestSigner::base64(bytes)).ok());
    }
    return *path;
  }
  // Joins the two steps, so an error may come from either the taking or the installing.
  Result<json> install(const std::string& kind, const std::optional<std::string>& signature) {
    auto taken = take_upload(slot);
    if (!taken) return std::move(taken).take_error();
    return install_package(std::move(*taken), kind, signature, env);
  }
  // Files left in the upload folder.
  size_t uploads_left() const {
    // The folder must exist, as the iterator throws otherwise; it does once an upload has begun.
    const std::string folder = root + "/orlim-plenor";
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }

  std::string root, bin, home;
  testing::TestSigner signer;
  // Needs the signer, which is therefore declared above it.
  std::string key_pem = signer.public_pem();
  InstallEnv env;
  PlenorSlot slot;
};

// Signs each package correctly, so the file name and the kind alone decide the outcome. The kind
// appimage is tried against both an .exe and a .deb ending, and wins over each.
TEST_F(PlenorInstallTest, Routes) {
  const std::string package = "package bytes";
  struct Row {
    const char* name;
    std::string filename;
    std::string kind;
    std::string route;  // "debian", "appimage" or the refusal
    std::string installed_as;
  };
  const Row rows[] = {
      {"upper-case DEB", "pkg.DEB", "", "debian", ""},
      {"exe with kind AppImage", "setup.exe", "AppImage", "appimage", "setup.exe"},
      {"deb with kind appimage", "pkg.deb", "appimage", "appimage", "pkg.deb"},
      {"AppImage by its ending", "Tool-1.2.AppImage", "", "appimage", "Tool-1.2.AppImage"},
      {"msi", "setup.msi", "", "unknown package kind", ""},
      {"exe without kind", "setup.exe", "", "unknown package kind", ""},
  };
  for (const auto& row : rows) {
    // Cleared for each row, so that finding the file later proves this row ran pkexec.
    fs::remove(root + "/pkexec-args");
    const std::string path = upload(row.filename, package);
    auto got = install(row.kind, signer.sign(package));
    // Holds for refused rows too: taking the upload empties the slot before the route is looked
    // at.
    EXPECT_FALSE(slot.download.has_value()) << row.name;
    if (row.route == "debian") {
      ASSERT_TRUE(got.ok()) << row.name << ": " << got.error();
      EXPECT_EQ(got->dump(), R"({"exit":0})") << row.name;
      const std::string args = slurp(root + "/pkexec-args");
      // The fresh name starts with a dot and ends in a dash and the begun name, so pkg.DEB keeps
      // its ending after the move.
      EXPECT_TRUE(args.starts_with("apt-get\ninstall\n-y\n" + root + "/orlim-plenor/.")) << row.name << args;
      EXPECT_TRUE(args.ends_with("-" + row.filename + "\n")) << row.name << args;
      // The script copies its fourth argument, the one after apt-get, install and -y, which is the
      // package file.
      EXPECT_EQ(slurp(root + "/pkexec-saw"), package) << row.name;
      EXPECT_EQ(uploads_left(), 0u) << row.name << ": the upload is removed after pkexec";
    } else if (row.route == "appimage") {
      ASSERT_TRUE(got.ok()) << row.name << ": " << got.error();
      const std::string target = home + "/Applications/" + row.installed_as;
      EXPECT_EQ(*got, (json{{"exit", 0}, {"path", target}})) << row.name;
      EXPECT_EQ(slurp(target), package) << row.name;
      EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, static_cast<fs::perms>(0755)) << row.name;
      // An AppImage is installed without the administrator prompt.
      EXPECT_FALSE(fs::exists(root + "/pkexec-args")) << row.name;
      EXPECT_EQ(uploads_left(), 0u) << row.name;
    } else {
      ASSERT_FALSE(got.ok()) << row.name;
      EXPECT_EQ(got.error(), row.route) << row.name;
      EXPECT_EQ(uploads_left(), 1u) << row.name << ": the upload stays";
      // The slot no longer knows the kept file, so it is cleared by hand; otherwise the next row
      // would count it as its own.
      fs::remove_all(root + "/orlim-plenor");
    }
  }
}

// Separates an installation that ran and failed, which is a normal answer with its exit code, from
// a pkexec that never started, which is an error.
TEST_F(PlenorInstallTest, PkexecOutcomes) {
  const std::string package = "deb bytes";
  struct Row {
    std::string mode;
    std::string answer;
  };
  // In the "kill" row the script sends itself signal 9, so there is no exit code and the answer is
  // -1.
  const Row rows[] = {{"0", R"({"exit":0})"}, {"100", R"({"exit":100})"}, {"kill", R"({"exit":-1})"}};
  for (const auto& row : rows) {
    set_pkexec(row.mode);
    upload("pkg.deb", package);
    auto got = install("", signer.sign(package));
    ASSERT_TRUE(got.ok()) << row.mode << ": " << got.error();
    EXPECT_EQ(got->dump(), row.answer) << row.mode;
    EXPECT_EQ(uploads_left(), 0u) << row.mode;
  }
  // Leads to no folder at all, so starting pkexec fails and the upload is kept.
  env.path_env = root + "/nowhere";
  upload("pkg.deb", package);
  auto missing = install("", signer.sign(package));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(uploads_left(), 1u) << "the upload stays when pkexec cannot start";
}

TEST_F(PlenorInstallTest, Signatures) {
  const std::string package = "appimage bytes";
  std::string flipped = package;
  // Changes the first letter from 'a' to '`' and keeps the length, so the length checks pass and
  // the signature has to catch it.
  flipped[0] ^= 1;
  // Its signatures are well formed but belong to a key other than the one in env.
  testing::TestSigner other;
  struct Row {
    const char* name;
    std::string package;
    std::optional<std::string> signature;
    std::string filename;
    std::string error;
  };
  const Row rows[] = {
      {"good", package, signer.sign(package), "a.AppImage", ""},
      {"one flipped byte", flipped, signer.sign(package), "b.AppImage", "package signature invalid"},
      {"wrong key", package, other.sign(package), "c.AppImage", "package signature invalid"},
      {"missing", package, std::nullopt, "d.AppImage", "package signature missing"},
      {"debian, wrong key", package, other.sign(package), "e.deb", "package signature invalid"},
  };
  for (const auto& row : rows) {
    fs::remove(root + "/pkexec-args");
    upload(row.filename, row.package);
    auto got = install("", row.signature);
    // Covers both routes: a file in the applications folder, or a trace of pkexec. The rows use
    // different file names, so the program installed by the first cannot count for a later one.
    const bool installed = fs::exists(home + "/Applications/" + row.filename) || fs::exists(root + "/pkexec-args");
    if (row.error.empty()) {
      EXPECT_TRUE(got.ok()) << row.name << ": " << got.error();
      EXPECT_TRUE(installed) << row.name;
    } else {
      ASSERT_FALSE(got.ok()) << row.name;
      EXPECT_EQ(got.error(), row.error) << row.name;
      EXPECT_FALSE(installed) << row.name;
      // Unlike an unknown kind, a bad or missing signature costs the upload.
      EXPECT_EQ(uploads_left(), 0u) << row.name << ": a refused package is removed";
    }
  }
  env.public_key_pem = "";
  upload("f.AppImage", package);
  auto no_key = install("", signer.sign(package));
  ASSERT_FALSE(no_key.ok());
  EXPECT_EQ(no_key.error(), "no trusted package key in this build");
}

TEST_F(PlenorInstallTest, IncompleteUploads) {
  const std::string package = "12345678";
  struct Row {
    const char* name;
    // Run inside the loop and not while the table is built, because the slot holds one upload at a
    // time.
    std::function<void()> prepare;
  };
  // The package has 8 bytes, set against totals of 4 and 20. The last two rows announce no total,
  // so there the file on disk has to disagree with the 8 bytes received: one has grown to 9, the
  // other is gone.
  const Row rows[] = {
      {"no chunk", [&] { upload("a.AppImage", ""); }},
      {"more bytes than announced", [&] { upload("a.AppImage", package, 4); }},
      {"fewer bytes than announced", [&] { upload("a.AppImage", package, 20); }},
      {"changed from outside", [&] { std::ofstream(upload("a.AppImage", package), std::ios::app) << "x"; }},
      {"deleted from outside", [&] { fs::remove(upload("a.AppImage", package)); }},
  };
  for (const auto& row : rows) {
    row.prepare();
    // The signature fits the unchanged package, so in the rows with a wrong total nothing but the
    // length can be the reason for refusal.
    auto got = install("", signer.sign(package));
    ASSERT_FALSE(got.ok()) << row.name;
    EXPECT_EQ(got.error(), "incomplete download") << row.name;
    EXPECT_EQ(uploads_left(), 0u) << row.name << ": the file is removed";
    EXPECT_FALSE(slot.download.has_value()) << row.name;
  }
  upload("a.AppImage", package, 0);
  EXPECT_TRUE(install("", signer.sign(package)).ok()) << "no total announced: complete at its length";
  // The first install emptied the slot, so there is nothing left to take.
  auto second = install("", signer.sign(package));
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "no download in progress");
}

TEST_F(PlenorInstallTest, AppImageTargets) {
  const std::string package = "new image";
  // The missing home is noticed after the signature check but before anything is written, and the
  // upload is kept.
  env.home = std::nullopt;
  upload("a.AppImage", package);
  auto no_home = install("", signer.sign(package));
  ASSERT_FALSE(no_home.ok());
  EXPECT_EQ(no_home.error(), "no home");
  EXPECT_EQ(uploads_left(), 1u);
  fs::remove_all(root + "/orlim-plenor");

  // A trailing slash in HOME is not doubled in the answered path.
  env.home = home + "/";
  fs::create_directories(home + "/Applications");
  const std::string elsewhere = root + "/elsewhere";
  write_file(elsewhere, "keep me", 0644);
  // Renaming replaces the link itself and does not follow it, so the file it points to must keep
  // its text.
  fs::create_symlink(elsewhere, home + "/Applications/linked.AppImage");
  write_file(home + "/Applications/old.AppImage", "old image", 0755);
  for (const char* name : {"linked.AppImage", "old.AppImage"}) {
    upload(name, package);
    auto got = install("", signer.sign(package));
    ASSERT_TRUE(got.ok()) << name << ": " << got.error();
    const std::string target = home + "/Applications/" + name;
    EXPECT_EQ((*got)["path"], target) << name;
    EXPECT_FALSE(fs::is_symlink(target)) << name;
    EXPECT_EQ(slurp(target), package) << name;
  }
  EXPECT_EQ(slurp(elsewhere), "keep me") << "nothing written through the link";
  // The two targets are the whole content; a leftover temporary file would make it 3.
  EXPECT_EQ(std::distance(fs::directory_iterator(home + "/Applications"), fs::directory_iterator()), 2)
      << "no temporary file left";
}

// During the (fake) administrator prompt, a same-name begin and chunk make a new upload;
// what pkexec installs is still the checked package.
TEST_F(PlenorInstallTest, NoSwapDuringThePrompt) {
  const std::string package = "the signed package";
  write_file(root + "/pkexec-delay", "0.5", 0644);
  upload("pkg.deb", package);
  // Taken before the other thread starts, so the slot is empty and the file renamed by the time
  // the second begin comes.
  auto taken = take_upload(slot);
  ASSERT_TRUE(taken.ok()) << taken.error();
  // The shared pointer lets the lambda move the upload out without being mutable. The captured
  // references stay valid even if an assertion returns early, because the future from std::async
  // waits for the task when it is destroyed.
  auto running = std::async(std::launch::async, [&, t = std::make_shared<TakenUpload>(std::move(*taken))] {
    return install_package(std::move(*t), "", signer.sign(package), env);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  // Uses the name of the first upload, whose file no longer lies under it, so this creates a
  // separate one.
  auto again = begin_download(slot, root, kPlenorFolderName, "pkg.deb", 0);
  ASSERT_TRUE(again.ok());
  ASSERT_TRUE(append_chunk(slot, testing::TestSigner::base64("evil bytes")).ok());
  auto got = running.get();
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(slurp(root + "/pkexec-saw"), package);
  EXPECT_EQ(slurp(*again), "evil bytes") << "the new upload is its own file";
}

}  // namespace
}  // namespace orlim::plenor
