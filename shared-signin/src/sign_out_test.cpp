/*
 * Runs the whole sign-out against a keyring session and a fake platform, then checks its traces:
 * requests sent, items left, the marker and the lock file. Failure cases also check what must stay
 * untouched, since a sign-out that gives up may not announce itself. Later tests call the
 * command-line entry and compare its exit code and printed text. The last two need neither keyring
 * nor platform.
 */
#include "shared-signin/src/sign_out.hpp"

#include <gtest/gtest.h>

#include "shared-signin/src/http_client_testing.hpp"
#include "shared-signin/src/secret_store.hpp"
#include "shared-signin/src/signin_dir.hpp"
#include "shared-signin/src/signin_options.hpp"
#include "shared-signin/tests/keyring_test_support.hpp"

namespace orlim::signin {
namespace {

using testing::count_items;
using testing::FakePlatform;
using testing::read_text_file;
using testing::session_config;
using testing::test_certificates;
using testing::write_text_file;

const std::string kToken = "LEAKMARK-refresh-000000001";

// Member order matters: config asks platform for its port while being initialised, so platform
// must be declared first. The constructor prepares the logout answer before a test can send
// anything.
struct SignOutFixture {
  FakePlatform platform;
  SigninConfig config = session_config(build_signin_http_client_for_tests(test_certificates().ca_file, platform.port()));
  SignOutFixture() { platform.answer("/api/auth/logout", {{"status", 200}, {"body", "{}"}}); }
  // ASSERT macros need a function returning void. A failure here marks the test as failed but
  // leaves just this helper, not the calling test.
  void store_valid() {
    ASSERT_TRUE(store_shared_record(config, shared_record_to_json(*new_shared_record("user-1", kToken, 1))).ok());
  }
};

TEST(SignOutScenario, NoRecord) {
  ORLIM_REQUIRE_KEYRING_SESSION();
  SignOutFixture f;
  // Taken before the call, so the marker's time in milliseconds cannot be smaller.
  const auto before = unix_time_ms();
  const auto result = shared_sign_out(f.config);
  ASSERT_TRUE(result.ok());
  EXPECT_FALSE(result.had_record);
  EXPECT_GE(read_signed_out_at(f.config.dir), before) << "marker written";
  EXPECT_TRUE(f.platform.requests().empty()) << "no logout request";
}

TEST(SignOutScenario, ValidRecord) {
  ORLIM_REQUIRE_KEYRING_SESSION();
  SignOutFixture f;
  f.store_valid();
  const auto result = shared_sign_out(f.config);
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result.had_record);
  const auto requests = f.platform.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"], "/api/auth/logout");
  // Compared as text, so the order of the two members and the lack of spaces count too.
  EXPECT_EQ(requests[0]["body"], "{\"everywhere\":true,\"refreshToken\":\"" + kToken + "\"}");
  EXPECT_EQ(count_items(), 0);
  EXPECT_GT(read_signed_out_at(f.config.dir), 0);
  // access() returns 0 when the file exists; any other result here means the lock file is gone.
  EXPECT_NE(::access((f.config.dir + "/device.lock").c_str(), F_OK), 0) << "lock released";
}

TEST(SignOutScenario, InvalidRecordIsRemovedWithoutLogout) {
  ORLIM_REQUIRE_KEYRING_SESSION();
  SignOutFixture f;
  // The full stop makes the user id invalid while the token is well formed. The text is stored as
  // given, so the refusal comes when it is read back.
  ASSERT_TRUE(store_shared_record(f.config, "{\"v\":1,\"user_id\":\"a.b\",\"refresh_token\":\"" + kToken + "\"}").ok());
  const auto result = shared_sign_out(f.config);
  ASSERT_TRUE(result.ok());
  EXPECT_FALSE(result.had_record);
  // A good token inside a refused record is not sent, because the reader returns nothing of it.
  EXPECT_TRUE(f.platform.requests().empty());
  EXPECT_EQ(count_items(), 0);
  EXPECT_GT(read_signed_out_at(f.config.dir), 0);
}

TEST(SignOutScenario, PlatformUnreachableStillSignsOut) {
  ORLIM_REQUIRE_KEYRING_SESSION();
  SignOutFixture f;
  f.store_valid();
  // Port 9 on loopback: nothing listens, the connection is refused at once.
  f.config.client = build_signin_http_client_for_tests(test_certificates().ca_file, 9);
  const auto result = shared_sign_out(f.config);
  ASSERT_TRUE(result.ok());
  // had_record tells what was read from the store, not whether the logout request succeeded.
  EXPECT_TRUE(result.had_record);
  EXPECT_EQ(count_items(), 0);
}

TEST(SignOutScenario, ForeignLockIsBusy) {
  ORLIM_REQUIRE_KEYRING_SESSION();
  SignOutFixture f;
  f.store_valid();
  // The directory must not exist yet; the test creates it to put its files in place before the
  // sign-out runs.
  ASSERT_EQ(::mkdir(f.config.dir.c_str(), 0700), 0);
  write_text_file(f.config.dir + "/signed-out-at", "42\n");
  // With a lock file already there, the call must end before it reads the store. The old marker,
  // the item and the empty request list below confirm that nothing later ran.
  write_text_file(f.config.dir + "/device.lock", "1\n");
  const auto result = shared_sign_out(f.config);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(signin_error_word(*result.error), "busy");
  EXPECT_EQ(read_text_file(f.config.dir + "/signed-out-at"), "42\n");
  EXPECT_EQ(count_items(), 1);
  EXPECT_TRUE(f.platform.requests().empty());
}

TEST(SignOutScenario, LockedCollectionIsNoVault) {
  ORLIM_REQUIRE_KEYRING_SESSION();
  SignOutFixture f;
  f.store_valid();
  // Locked after storing, so the read inside the sign-out is the step that fails, ahead of any
  // logout request.
  testing::lock_default_collection();
  const auto result = shared_sign_out(f.config);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(signin_error_word(*result.error), "no-vault");
  EXPECT_TRUE(f.platform.requests().empty());
  // 0 is what the reader returns when there is no marker.
  EXPECT_EQ(read_signed_out_at(f.config.dir), 0) << "marker not written";
  EXPECT_NE(::access((f.config.dir + "/device.lock").c_str(), F_OK), 0) << "lock released";
  // The restart makes the item countable again and shows that it was kept.
  testing::restart_keyring_daemon();
  EXPECT_EQ(count_items(), 1);
}

// Run without any session bus.
TEST(NoSecretServiceScenario, SignOutIsNoVault) {
  ORLIM_REQUIRE_KEYRING_SESSION();
  SignOutFixture f;
  const auto result = shared_sign_out(f.config);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(signin_error_word(*result.error), "no-vault");
  EXPECT_EQ(read_signed_out_at(f.config.dir), 0);
}

// The command-line entry with the real configuration; only paths that send nothing.
TEST(OptionScenario, StateAndSignOutWithoutRecord) {
  ORLIM_REQUIRE_KEYRING_SESSION();
  ::setenv("ORLIM_SHARED_SIGNIN", "0", 1);  // the options do not consult the switch
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run_signin_option(/*state_query=*/true), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "shared sign-in: signed out\n");

  // The item stored through this configuration is found by the option below, so both work on the
  // same store.
  const auto config = session_config();
  ASSERT_TRUE(store_shared_record(config, shared_record_to_json(*new_shared_record("user-1", kToken, 1))).ok());
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run_signin_option(true), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "shared sign-in: signed in\n");
  EXPECT_EQ(count_items(), 1) << "the state query changes nothing";

  // Removed first, because signing out with a record present would send a logout request through
  // the real configuration.
  ASSERT_TRUE(delete_shared_record(config).ok());
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run_signin_option(/*state_query=*/false), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "shared sign-in: signed out (no record)\n");
  EXPECT_GT(read_signed_out_at(config.dir), 0);
}

// The failure goes to standard error with the error's word in brackets and exit code 2, and
// standard output stays empty.
TEST(OptionScenario, SignOutBusy) {
  ORLIM_REQUIRE_KEYRING_SESSION();
  const auto config = session_config();
  ASSERT_EQ(::mkdir(config.dir.c_str(), 0700), 0);
  write_text_file(config.dir + "/device.lock", "1\n");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run_signin_option(false), 2);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "shared sign-in: sign-out failed (busy)\n");
}

// An option has to match a whole argument exactly: other case, an added value or a longer name is
// not recognised. The first argument is examined like the others, and state wins over sign-out
// even when it comes second.
TEST(SigninOptions, Recognition) {
  const struct {
    const char* name;
    std::vector<const char*> args;
    std::optional<SigninOption> want;
  } cases[] = {
      {"none", {"orlim-shell"}, std::nullopt},
      {"state", {"orlim-shell", "--orlim-signin-state"}, SigninOption::State},
      {"sign-out after an address", {"orlim-shell", "https://x/", "--orlim-signout"}, SigninOption::SignOut},
      {"both: state wins", {"orlim-shell", "--orlim-signout", "--orlim-signin-state"}, SigninOption::State},
      {"as the program path", {"--orlim-signout"}, SigninOption::SignOut},
      {"upper case", {"orlim-shell", "--ORLIM-SIGNOUT"}, std::nullopt},
      {"with a value", {"orlim-shell", "--orlim-signout=yes"}, std::nullopt},
      {"longer", {"orlim-shell", "--orlim-signin-state2"}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Unlike a real argv, the vector has no null pointer at its end, so the search must stay
    // within the count.
    EXPECT_EQ(find_signin_option(static_cast<int>(c.args.size()), c.args.data()), c.want) << c.name;
  }
}

// other() passes its own word through unchanged, while the remaining kinds have fixed words, two
// of which the sign-out tests above rely on.
TEST(SigninError, Words) {
  EXPECT_EQ(signin_error_word(SigninError::busy()), "busy");
  EXPECT_EQ(signin_error_word(SigninError::refused()), "refused");
  EXPECT_EQ(signin_error_word(SigninError::no_vault()), "no-vault");
  EXPECT_EQ(signin_error_word(SigninError::other("bad-ticket")), "bad-ticket");
}

}  // namespace
}  // namespace orlim::signin
