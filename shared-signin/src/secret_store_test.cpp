/*
 * Runs the read, store and delete calls against a Secret Service session and checks both their
 * results and the number of items left behind. Tests take their settings from session_config after
 * the session macro, and some plant raw text first to reach the reader without the store call. The
 * failure tests lock the collection or stop the daemon, then bring it back to show that the stored
 * token survived. The last one expects quick errors where no service answers.
 */
#include "shared-signin/src/secret_store.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <functional>

#include "shared-signin/tests/keyring_test_support.hpp"

namespace orlim::signin {
namespace {

using namespace std::chrono_literals;
using testing::count_items;
using testing::plant_with_secret_tool;
using testing::session_config;

const std::string kToken = "LEAKMARK-refresh-000000001";

// The optional is dereferenced unchecked, so token must satisfy the record rules, 16 to 4096
// permitted bytes; the tokens used here have 26.
std::string record_text(const std::string& token, std::int64_t at = 5) {
  return shared_record_to_json(*new_shared_record("user-1", token, at));
}

TEST(KeyringScenario, StoreReadDelete) {
  ORLIM_REQUIRE_KEYRING_SESSION();
  const auto config = session_config();
  auto read = read_shared_record(config);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_FALSE(read->has_value());

  ASSERT_TRUE(store_shared_record(config, record_text(kToken)).ok());
  read = read_shared_record(config);
  // The && matters: the optional inside is looked at only once the Result is known to hold a
  // value.
  ASSERT_TRUE(read.ok() && read->has_value());
  EXPECT_EQ((*read)->user_id, "user-1");
  EXPECT_EQ((*read)->refresh_token, kToken);
  EXPECT_EQ((*read)->updated_at, 5);

  const std::string rotated = "LEAKMARK-refresh-000000002";
  ASSERT_TRUE(store_shared_record(config, record_text(rotated, 6)).ok());
  EXPECT_EQ(count_items(), 1) << "storing replaces the item";
  read = read_shared_record(config);
  ASSERT_TRUE(read.ok() && read->has_value());
  EXPECT_EQ((*read)->refresh_token, rotated);

  ASSERT_TRUE(delete_shared_record(config).ok());
  EXPECT_EQ(count_items(), 0);
  read = read_shared_record(config);
  ASSERT_TRUE(read.ok());
  EXPECT_FALSE(read->has_value());
  EXPECT_TRUE(delete_shared_record(config).ok()) << "nothing to delete is success";
}

TEST(KeyringScenario, ItemPlantedBySecretToolIsRead) {
  ORLIM_REQUIRE_KEYRING_SESSION();
  const auto config = session_config();
  // The three-element array form carries no time, so updated_at keeps its default of 0, as checked
  // below.
  plant_with_secret_tool("[1,\"planted\",\"" + kToken + "\"]");
  auto read = read_shared_record(config);
  ASSERT_TRUE(read.ok() && read->has_value());
  EXPECT_EQ((*read)->user_id, "planted");
  EXPECT_EQ((*read)->updated_at, 0);
}

TEST(KeyringScenario, InvalidRecordReadsAsNothing) {
  ORLIM_REQUIRE_KEYRING_SESSION();
  const auto config = session_config();
  // Well-formed JSON with a good token, refused for v being 2 alone: the result is ok but empty,
  // not an error.
  plant_with_secret_tool("{\"v\":2,\"user_id\":\"u\",\"refresh_token\":\"" + kToken + "\"}");
  auto read = read_shared_record(config);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_FALSE(read->has_value());
  EXPECT_EQ(count_items(), 1) << "a damaged record is never deleted by a read";
}

TEST(KeyringScenario, SecretThatIsNotUtf8IsAFailure) {
  ORLIM_REQUIRE_KEYRING_SESSION();
  // The doubled backslashes pass the octal escapes on as text; they denote bytes 0xFF and 0xFE,
  // which never occur in UTF-8.
  plant_with_secret_tool("LEAKMARK\\377\\376");
  EXPECT_FALSE(read_shared_record(session_config()).ok());
}

TEST(KeyringScenario, LockedCollectionFailsAndKeepsTheItem) {
  ORLIM_REQUIRE_KEYRING_SESSION();
  const auto config = session_config();
  // Stored before locking, since a store into the locked collection fails, as shown further down.
  ASSERT_TRUE(store_shared_record(config, record_text(kToken)).ok());
  testing::lock_default_collection();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(read_shared_record(config).ok()) << "locked is a failure, never no record";
  EXPECT_FALSE(delete_shared_record(config).ok());
  EXPECT_FALSE(store_shared_record(config, record_text("LEAKMARK-refresh-000000003")).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "no unlock prompt was waited for";

  // The item can be read again after the restart. Finding the first token proves that neither the
  // refused delete nor the refused store took effect.
  testing::restart_keyring_daemon();
  auto read = read_shared_record(config);
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ((*read)->refresh_token, kToken);
}

// A service that holds its name but answers nothing (hung, or waiting on a prompt): every
// operation, the connection's opening included, gives up at the deadline.
TEST(KeyringScenario, StalledServiceAnswersWithinTheDeadline) {
  ORLIM_REQUIRE_KEYRING_SESSION();
  auto config = session_config();
  ASSERT_TRUE(store_shared_record(config, record_text(kToken)).ok());
  const pid_t daemon = testing::secret_service_pid();
  // kill() treats 0 and negative ids as process groups, so a failed lookup must not get that far.
  ASSERT_GT(daemon, 0);
  config.store_deadline = 1500ms;
  // SIGSTOP cannot be caught; the process stays alive and keeps its bus name while answering
  // nothing.
  ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
  const struct {
    const char* name;
    std::function<Result<void>()> run;
  } rows[] = {
      {"read", [&]() -> Result<void> {
         auto read = read_shared_record(config);
         // Drops the record and hands on just the error, so that the three operations fit one
         // function type.
         if (!read) return std::move(read).take_error();
         return {};
       }},
      {"store", [&] { return store_shared_record(config, record_text("LEAKMARK-refresh-000000004")); }},
      {"delete", [&] { return delete_shared_record(config); }},
  };
  for (const auto& row : rows) {
    const auto start = std::chrono::steady_clock::now();
    auto done = row.run();
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(done.ok()) << row.name;
    EXPECT_EQ(done.error(), "the secret service did not answer in time") << row.name;
    // The lower bound, 100 ms under the 1500 ms deadline, shows that the call really waited. The
    // upper one is twice the deadline, so spending it in full once for connecting and again for
    // the request would fail.
    EXPECT_GE(took, 1400ms) << row.name;
    EXPECT_LT(took, 3s) << row.name;
  }
  ASSERT_EQ(::kill(daemon, SIGCONT), 0);
  // A new configuration brings back the usual deadline in place of the shortened one.
  auto read = read_shared_record(session_config());
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ((*read)->refresh_token, kToken) << "nothing was changed by the calls that gave up";
}

// Run without a Secret Service on the bus, and without any bus.
TEST(NoSecretServiceScenario, EveryOperationFailsFast) {
  ORLIM_REQUIRE_KEYRING_SESSION();
  const auto config = session_config();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(read_shared_record(config).ok());
  EXPECT_FALSE(store_shared_record(config, record_text(kToken)).ok());
  EXPECT_FALSE(delete_shared_record(config).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

}  // namespace
}  // namespace orlim::signin
