/*
 * Checks the update path from the first uploaded byte to the started program, with real files in a
 * scratch folder and real child processes. The install tests upload a package through the fixture,
 * sign it with a fresh key and then look at what the started program left behind; small shell
 * scripts serve as packages and write marker files. Programs and the exit thread run on their own
 * after install has answered, so their effects are polled for.
 */
#include "update/update.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "commands/shell_context.hpp"
#include "framework/ipc_protocol.hpp"
#include "testing/fakes.hpp"
#include "testing/test_signer.hpp"
#include "update/update_commands.hpp"

namespace orlim {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::wait_until;
using testing::write_file;
using Clock = std::chrono::steady_clock;

TEST(UpdatePercent, Table) {
  struct Row {
    uint64_t received, total;
    int32_t percent;
  };
  // Halves round up: 1 of 8 is 12.5 and gives 13, 1 of 200 is 0.5 and gives 1, while 1 of 201
  // stays just under a half and gives 0. 5 of 3 meets the cap at 100, and a total of 0 gives -1
  // whatever was received.
  const Row rows[] = {{1, 8, 13}, {3, 8, 38}, {1, 3, 33}, {999, 1000, 100}, {5, 3, 100},
                      {0, 0, -1}, {42, 0, -1}, {0, 5, 0},  {1, 200, 1},    {1, 201, 0}};
  for (const auto& row : rows)
    EXPECT_EQ(update_percent(row.received, row.total), row.percent) << row.received << " of " << row.total;
}

TEST(UpdateProgressText, KeysInOrder) {
  EXPECT_EQ(update_progress_text({1, 8, 13}), R"({"received":1,"total":8,"percent":13})");
  EXPECT_EQ(update_progress_text({7, 0, -1}), R"({"received":7,"total":0,"percent":-1})");
  // The largest uint64_t has to come out digit for digit; a trip through double would turn it into
  // 18446744073709551616.
  EXPECT_EQ(update_progress_text({18446744073709551615u, 18446744073709551615u, 100}),
            R"({"received":18446744073709551615,"total":18446744073709551615,"percent":100})");
}

// Records the exit instead of ending the test process. An exit_code of -1 means that exit has not
// been called.
class ExitRecordingApp : public fw::testing::FakeApp {
 public:
  void exit(int code) override {
    // Written before the atomic exit_code: a test thread that has seen the code change can then
    // read the time without a race.
    exited_at = Clock::now();
    exit_code = code;
  }
  std::atomic<int> exit_code{-1};
  Clock::time_point exited_at;
};

// Gives each test its own folder, key pair, app and slot. scratch is the first member and so the
// last one destroyed, which keeps the folder in place while the others go.
class UpdateTest : public ::testing::Test {
 protected:
  ::orlim::testing::ScratchDir scratch{"orlim-update-test"};
  void SetUp() override {
    root = scratch.path();
    bin = root + "/bin";
    fs::create_directory(bin);
    app = std::make_shared<ExitRecordingApp>();
    // The settings hold only a view of the key, so the string behind it must live as long as they
    // are used; key_pem is a member for that reason.
    settings.public_key_pem = key_pem;
    // Short, so that the exit threads of tests that do not measure the delay are done quickly.
    settings.exit_delay = std::chrono::milliseconds(20);
    // Makes the lookup of xdg-open find the script below and not the desktop's own opener.
    settings.path_env = bin;
    // The opener records what it was given.
    write_file(bin + "/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > " + root + "/opened\n", 0755);
  }

  // Begins and sends `bytes` in two chunks; answers the upload's path.
  std::string upload(const std::string& name, const std::string& bytes, std::optional<uint64_t> total = std::nullopt) {
    // Announces the true size unless the test passes another total to provoke a mismatch.
    auto path = update_begin(slot, root, name, total ? total : std::optional<uint64_t>(bytes.size()));
    EXPECT_TRUE(path.ok()) << path.error();
    // An odd size puts the extra byte in the second chunk: 5 bytes go as 2 and 3. Each chunk is
    // encoded on its own, so padding can occur in the middle of an upload.
    const size_t half = bytes.size() / 2;
    EXPECT_TRUE(update_chunk(slot, *app, testing::TestSigner::base64(bytes.substr(0, half))).ok());
    EXPECT_TRUE(update_chunk(slot, *app, testing::TestSigner::base64(bytes.substr(half))).ok());
    return *path;
  }
  Result<std::string> install(const std::optional<std::string>& signature) {
    return update_install(slot, signature, app, settings);
  }
  // A package script that leaves its arguments in `marker`.
  std::string recording_script(const std::string& marker) const {
    // The folder is fixed when the text is built, but $@ is filled in when the script runs;
    // without arguments the marker holds a lone line end.
    return "#!/bin/sh\necho \"$@\" > " + root + "/" + marker + "\n";
  }

  std::string root, bin;
  testing::TestSigner signer;
  // Reads signer, so it must stay declared below it: members are initialised in declaration order.
  std::string key_pem = signer.public_pem();
  std::shared_ptr<ExitRecordingApp> app;
  InstallSettings settings;
  UpdateSlot slot;
};

// A 2 MiB chunk the way a page sends it: the message text, the command's argument, the
// decoder and the file; the reply counts every byte and the file holds them.
TEST_F(UpdateTest, TwoMebibyteChunkFromTheMessageToTheReply) {
  std::string bytes(2 * 1024 * 1024, '\0');
  // A varying pattern, so that a piece written a few bytes off shows in the comparison; a run of
  // zeros would hide it.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
  auto path = update_begin(slot, root, "big.AppImage", std::nullopt);
  ASSERT_TRUE(path.ok()) << path.error();
  ASSERT_TRUE(update_chunk(slot, *app, "QUJD").ok());  // 3 bytes before it

  const std::string key = fw::new_ipc_key();
  std::string text = R"({"k":")" + key + R"(","o":"https://app.example",)" +
                     R"("c":"orlim_update_chunk","p":{"data":")" + testing::TestSigner::base64(bytes) + "\"}}" +
                     std::string(fw::kIpcMessagePadding, ' ');
  auto message = fw::parse_ipc_message(text, key);
  ASSERT_TRUE(message);
  // The slot is a member of the fixture, so the shared pointer gets a deleter that does nothing;
  // the default one would delete an object that was never allocated with new.
  auto shared = std::shared_ptr<UpdateSlot>(&slot, [](UpdateSlot*) {});
  app->states().manage(shared);
  std::vector<Result<nlohmann::json>> answers;
  fw::Invocation inv{message->command, std::move(message->payload), nullptr, app,
                     fw::Responder([&](Result<nlohmann::json> r) { answers.push_back(std::move(r)); })};
  commands::ShellContext shell("https://app.orlim.example/app/remote-sensing");
  // Building the family only stores its state function. It is not called here, so the command
  // works on the fixture's slot registered above.
  commands::Family family = update_family(shell);
  commands::find_command(family, "orlim_update_chunk")->run(std::move(inv));
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_TRUE(answers[0].ok()) << answers[0].error();
  // The reply is the running count of the slot, not the size of this chunk: 3 + 2097152 = 2097155.
  EXPECT_EQ(answers[0].value(), 3u + bytes.size());
  EXPECT_EQ(slurp(*path), "ABC" + bytes);
}

TEST_F(UpdateTest, ChunkEmitsProgress) {
  ASSERT_TRUE(update_begin(slot, root, "x.deb", 8).ok());
  // Base64 without padding for the single byte M. 1 of the announced 8 is 12.5 percent, reported
  // as 13.
  auto got = update_chunk(slot, *app, "TQ");
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, 1u);
  ASSERT_TRUE(update_chunk(slot, *app, "").ok()) << "an empty chunk still reports";
  ASSERT_FALSE(update_chunk(slot, *app, "T-").ok());
  ASSERT_EQ(app->events.size(), 2u) << "a refused chunk sends nothing";
  EXPECT_EQ(app->events[0].first, "orlim://update-progress");
  // Comparing parsed json says nothing about key order; the raw text checked below pins it to
  // received, total, percent.
  EXPECT_EQ(app->events[0].second, (nlohmann::json{{"received", 1}, {"total", 8}, {"percent", 13}}));
  ASSERT_EQ(app->event_texts.size(), 2u);
  EXPECT_EQ(app->event_texts[0].second, R"({"received":1,"total":8,"percent":13})");
}

TEST_F(UpdateTest, SignedAppImageStartsAndTheShellExits) {
  // Back to the real 900 ms, since this test measures the wait.
  settings.exit_delay = kExitDelayAfterStart;
  const std::string package = recording_script("started");
  const std::string path = upload("x.AppImage", package);
  auto started = install(signer.sign(package));
  const auto answered_at = Clock::now();
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_TRUE(started->ends_with("-x.AppImage"));
  // The upload's own mode plays no part on the AppImage route: the started copy is written with
  // 0755.
  EXPECT_EQ(fs::status(*started).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  EXPECT_EQ(slurp(*started), package);
  EXPECT_TRUE(wait_until([&] { return fs::exists(root + "/started"); })) << "the package ran";
  EXPECT_EQ(slurp(root + "/started"), "\n") << "an AppImage gets no arguments";

  EXPECT_TRUE(wait_until([&] { return app->exit_code.load() != -1; }));
  EXPECT_EQ(app->exit_code.load(), 0);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(app->exited_at - answered_at);
  // The exit thread begins its 900 ms before install returns and answered_at is taken, so the
  // measured wait can be a little shorter than the delay.
  EXPECT_GE(waited.count(), 850);
  EXPECT_LE(waited.count(), 1500);
  ASSERT_TRUE(slot.download.has_value()) << "install never empties the slot";
  // Install renames the upload before verifying it, so that a begin with the same name cannot
  // reach it.
  EXPECT_NE(slot.download->path, path) << "the slot names the moved file";
}

TEST_F(UpdateTest, RefusedPackagesStartNothing) {
  const std::string package = recording_script("started");
  struct Row {
    const char* name;
    std::string package;
    std::optional<std::string> signature;
    std::string key;
    std::string error;
  };
  testing::TestSigner other;
  std::string tampered = package;
  // Swaps the final line end for a space. The length stays the same, so the size checks pass and
  // the signature check has to catch it.
  tampered.back() = ' ';
  const Row rows[] = {
      {"unsigned", package, std::nullopt, key_pem, "package signature missing"},
      {"tampered", tampered, signer.sign(package), key_pem, "package signature invalid"},
      {"signed by another key", package, other.sign(package), key_pem, "package signature invalid"},
      {"build without key", package, signer.sign(package), "", "no trusted package key in this build"},
  };
  for (const auto& row : rows) {
    // Each row needs a new begin: the refused install before it left the slot pointing at a
    // renamed file.
    upload("x.AppImage", row.package);
    settings.public_key_pem = row.key;
    auto got = install(row.signature);
    ASSERT_FALSE(got.ok()) << row.name;
    EXPECT_EQ(got.error(), row.error) << row.name;
    ASSERT_TRUE(slot.download.has_value()) << row.name << ": the download stays";
  }
  // Polling cannot show that something does not happen. This pause gives a wrongly started script,
  // or an exit thread with its 20 ms, time to leave a trace.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(root + "/started"));
  EXPECT_EQ(app->exit_code.load(), -1);
  // The .run- copy is written only after verification, so a refused package must not leave one.
  for (const auto& entry : fs::directory_iterator(root + "/orlim-update"))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".run-")) << "no started copy was made";
}

TEST_F(UpdateTest, RetryAfterAFailedCheck) {
  const std::string package = recording_script("started");
  upload("x.AppImage", package);
  ASSERT_EQ(install(std::nullopt).error(), "package signature missing");
  // The first attempt has already renamed the file to a name with a leading dot. The second sees
  // the dot, skips the move and verifies the same file.
  auto second = install(signer.sign(package));
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_TRUE(wait_until([&] { return fs::exists(root + "/started"); }));
}

TEST_F(UpdateTest, StartRoutes) {
  struct Row {
    const char* name;
    std::string filename;
    std::string package;
    mode_t upload_mode;
    std::string error;      // empty: started
    std::string arguments;  // what the started script recorded
  };
  // Installers keep the upload's mode, so 0644 ends in a permission error. The AppImage copy gets
  // 0755 despite its 0644 upload, so it gets as far as the exec format error.
  const Row rows[] = {
      {"exe gets the silent switches", "x.exe", recording_script("args"), 0755, "", "/S /UPDATE /R\n"},
      {"MSI in capitals too", "X.MSI", recording_script("args"), 0755, "", "/S /UPDATE /R\n"},
      {"non-ELF AppImage without a shebang", "x.AppImage", "just some bytes\n", 0644,
       "Failed to start installer: Exec format error (os error 8)", ""},
      {"exe that is not executable", "y.exe", recording_script("args"), 0644,
       "Failed to start installer: Permission denied (os error 13)", ""},
  };
  for (const auto& row : rows) {
    // A marker left by the row before would end the wait at once and be compared in place of this
    // row's.
    fs::remove(root + "/args");
    const std::string path = upload(row.filename, row.package);
    ::chmod(path.c_str(), row.upload_mode);
    auto got = install(signer.sign(row.package));
    if (row.error.empty()) {
      ASSERT_TRUE(got.ok()) << row.name << ": " << got.error();
      // The shell creates the file before echo writes to it, so existing is not enough; the wait
      // also asks for content.
      EXPECT_TRUE(wait_until([&] { return fs::exists(root + "/args") && !slurp(root + "/args").empty(); }))
          << row.name;
      EXPECT_EQ(slurp(root + "/args"), row.arguments) << row.name;
    } else {
      ASSERT_FALSE(got.ok()) << row.name;
      EXPECT_EQ(got.error(), row.error) << row.name;
    }
  }
  app->exit_code = -1;
}

TEST_F(UpdateTest, OtherNamesGoToTheOpener) {
  const std::string package = "!<arch>\ndebian-binary\n";
  // The ending is compared in lower case and matches no installer or AppImage ending, which leaves
  // the opener.
  upload("pkg.DEB", package);
  auto got = install(signer.sign(package));
  ASSERT_TRUE(got.ok()) << got.error();
  ASSERT_TRUE(wait_until([&] { return fs::exists(root + "/opened") && !slurp(root + "/opened").empty(); }));
  // The opener gets the path of the verified copy, the same one that install answers, not the path
  // of the upload.
  EXPECT_EQ(slurp(root + "/opened"), *got);
  EXPECT_EQ(slurp(*got), package);
}

TEST_F(UpdateTest, IncompleteUploads) {
  auto none = install(std::nullopt);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "no download in progress");

  struct Row {
    const char* name;
    // Run just before the row's install, since all rows share one slot. The void return is what
    // lets ASSERT_TRUE stand inside the lambda.
    std::function<void()> prepare;
    std::string error;
  };
  const std::string package = recording_script("started");
  const Row rows[] = {
      {"no chunk", [&] { ASSERT_TRUE(update_begin(slot, root, "x.AppImage", std::nullopt).ok()); },
       "incomplete download"},
      {"file grew from outside",
       [&] {
         const std::string path = upload("x.AppImage", package);
         std::ofstream(path, std::ios::app) << "more";
       },
       "incomplete download"},
      {"file deleted", [&] { fs::remove(upload("x.AppImage", package)); }, "incomplete download"},
      {"announced total differs", [&] { upload("x.AppImage", package, package.size() + 1); }, "size mismatch"},
  };
  for (const auto& row : rows) {
    row.prepare();
    // The signature fits the package, so a refusal can only come from the checks on the file and
    // its size.
    auto got = install(signer.sign(package));
    ASSERT_FALSE(got.ok()) << row.name;
    EXPECT_EQ(got.error(), row.error) << row.name;
  }
  EXPECT_FALSE(fs::exists(root + "/started"));
}

// After a good check, a same-name begin and later chunks reach other files than the one
// that was started.
TEST_F(UpdateTest, NoChangeAfterTheCheck) {
  const std::string copy_out = root + "/what-ran";
  // The script prints its own file after 0.3 s, by which time the writes below have been made; if
  // one of them reached the running file, the output would show it.
  const std::string package = "#!/bin/sh\nsleep 0.3\ncat \"$0\" > " + copy_out + "\n";
  upload("x.AppImage", package);
  auto started = install(signer.sign(package));
  ASSERT_TRUE(started.ok()) << started.error();

  const std::string evil = testing::TestSigner::base64("\nrm -rf /tmp/nothing\n");
  ASSERT_TRUE(update_chunk(slot, *app, evil).ok()) << "a chunk right after lands in the slot's file";
  auto again = update_begin(slot, root, "x.AppImage", std::nullopt);
  ASSERT_TRUE(again.ok());
  ASSERT_TRUE(update_chunk(slot, *app, evil).ok());

  // cat may still be writing when the file appears, so the wait is for the full size.
  ASSERT_TRUE(wait_until([&] { return fs::exists(copy_out) && slurp(copy_out).size() == package.size(); }));
  EXPECT_EQ(slurp(copy_out), package);
  EXPECT_EQ(slurp(*started), package);
}

TEST_F(UpdateTest, BeginMakesMissingParents) {
  struct Row {
    const char* name;
    std::string temp_root;
    std::string filename;
    std::string error;  // empty: accepted
  };
  // Both roots are missing at first. The refused ending is found before any folder is made, so
  // root/c must not appear either.
  const Row rows[] = {
      {"missing parents are made", root + "/a/b", "x.deb", ""},
      {"a refused name makes nothing", root + "/c/d", "x.zip", "unsupported installer kind"},
  };
  for (const auto& row : rows) {
    auto got = update_begin(slot, row.temp_root, row.filename, std::nullopt);
    if (row.error.empty()) {
      ASSERT_TRUE(got.ok()) << row.name << ": " << got.error();
      EXPECT_EQ(*got, row.temp_root + "/orlim-update/" + row.filename) << row.name;
      EXPECT_TRUE(fs::is_regular_file(*got)) << row.name;
    } else {
      ASSERT_FALSE(got.ok()) << row.name;
      EXPECT_EQ(got.error(), row.error) << row.name;
      EXPECT_FALSE(fs::exists(row.temp_root)) << row.name;
    }
  }
}

TEST_F(UpdateTest, PrivateFolderIsChecked) {
  // The mode is set in a separate step because the umask would take write bits away from a newly
  // created folder.
  fs::create_directory(root + "/orlim-update");
  ::chmod((root + "/orlim-update").c_str(), 0777);
  auto got = update_begin(slot, root, "x.deb", std::nullopt);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "orlim-update: not a private folder (writable by group or others)");
  EXPECT_TRUE(fs::is_empty(root + "/orlim-update"));
}

}  // namespace
}  // namespace orlim
