/*
 * Exercises shared_signin_start_with, which at start-up tries to turn the stored refresh token
 * into an address that signs the page in, and otherwise gives no address and logs why.
 * StartFixture::start makes one such attempt against a fake platform and returns the address with
 * the log. On the full path the token is refreshed, the rotated one is stored, a ticket is
 * requested and the address is built from it. The tests cut this path at different points and
 * check which record is left in the secret store, where failures must not lose a token that still
 * works.
 */
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shared-signin/src/http_client_testing.hpp"
#include "shared-signin/src/secret_store.hpp"
#include "shared-signin/src/shared_record.hpp"
#include "shared-signin/src/signin_start.hpp"
#include "shared-signin/tests/keyring_test_support.hpp"
#include "shared-signin/tests/signin_test_support.hpp"

namespace orlim::signin {
namespace {

using json = nlohmann::json;
using namespace ::orlim::signin::testing;

// Its path and query come back as the `next` parameter of the hand-off address, percent-encoded
// and without the host.
constexpr const char* kStart = "https://app.orlim.example/app/remote-sensing?standalone=1&sv=1.0.1.52";
const std::string kStoredRefresh = "stored-refresh-LEAKMARK-0123";
const std::string kRotated = "rotated-refresh-LEAKMARK-4567";
const std::string kAccess = "access-LEAKMARK-89ab";
// Contains +, / and =, which have to be escaped in a query: they appear as %2B, %2F and %3D in
// HandOff.
const std::string kTicket = "tkt+LEAKMARK/0123456789=";

json refresh_ok(const std::string& refresh = kRotated) {
  return {{"status", 200}, {"body", json{{"token", kAccess}, {"refreshToken", refresh}}.dump()}};
}
json ticket_ok() { return {{"status", 200}, {"body", json{{"ticket", kTicket}}.dump()}}; }

struct Started {
  std::optional<std::string> address;
  std::string log;
};

struct StartFixture {
  // Declared first because `client` needs its port, and `config` in turn needs `client`.
  FakePlatform platform;
  std::shared_ptr<SigninHttpClient> client =
      build_signin_http_client_for_tests(test_certificates().ca_file, platform.port());
  SigninConfig config = session_config(client);
  std::atomic<std::int64_t> last_signed_out_at{0};

  Started start(bool enabled = true) {
    ::testing::internal::CaptureStderr();
    // The configuration is fetched when the start runs, so a test may change `config` after
    // building the fixture.
    auto address = shared_signin_start_with(kStart, enabled, [this] { return config; }, last_signed_out_at);
    return {std::move(address), ::testing::internal::GetCapturedStderr()};
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : platform.requests()) out.push_back(r["path"]);
    return out;
  }
};

// The record is dated 11, far below any clock time, so a later write is recognised by a larger
// updated_at.
void store_record(const std::string& user_id, const std::string& refresh) {
  const auto record = new_shared_record(user_id, refresh, 11);
  ASSERT_TRUE(record);
  ASSERT_TRUE(store_shared_record(session_config(), shared_record_to_json(*record)).ok());
}

std::optional<SharedRecord> stored() {
  auto r = read_shared_record(session_config());
  EXPECT_TRUE(r.ok());
  return r ? *r : std::nullopt;
}

TEST(SharedSigninStart, SwitchedOffTouchesNothing) {
  StartFixture f;
  TempDir dir;
  write_text_file(dir.sub("signed-out-at"), "999");
  f.config.dir = dir.path();
  const auto got = f.start(false);
  EXPECT_FALSE(got.address);
  EXPECT_EQ(got.log, "[orlim-signin] start: off\n");
  // The marker holds 999, so a 0 here proves it was not read. Forgetting from the page does take
  // it in while switched off; a start does not.
  EXPECT_EQ(f.last_signed_out_at.load(), 0);
  EXPECT_TRUE(f.platform.requests().empty());
}

TEST(SharedSigninStartScenario, Fallbacks) {
  ORLIM_REQUIRE_KEYRING_SESSION();
  // What the store holds after the start. Deleted also covers the row that had no record to begin
  // with.
  enum class Stored { Unchanged, Rotated, Deleted };
  struct Row {
    const char* name;
    bool with_record;
    json refresh, ticket;
    std::string reason;
    std::vector<std::string> requests;
    Stored after;
  };
  const json none = nullptr;
  const std::vector<std::string> refresh_only = {"/api/auth/refresh"};
  const std::vector<std::string> both = {"/api/auth/refresh", "/api/sso/ticket"};
  // A 401 or 403 means the platform rejects the sign-in, so the record is deleted. A 500, a closed
  // connection or an incomplete reply says nothing about the token, so the record is kept. A
  // refreshed token that breaks the record's rules, such as one of 15 bytes, ends the start before
  // a ticket is requested.
  const std::vector<Row> rows = {
      {"no item", false, none, none, "no-record", {}, Stored::Deleted},
      {"refresh 401: the item is deleted", true, {{"status", 401}, {"body", ""}}, none, "refused", refresh_only,
       Stored::Deleted},
      {"refresh 403: the item is deleted", true, {{"status", 403}, {"body", ""}}, none, "refused", refresh_only,
       Stored::Deleted},
      {"refresh 500", true, {{"status", 500}, {"body", ""}}, none, "offline", refresh_only, Stored::Unchanged},
      {"refresh connection closed", true, {{"close", true}}, none, "offline", refresh_only, Stored::Unchanged},
      {"refresh without refreshToken", true, {{"status", 200}, {"body", json{{"token", kAccess}}.dump()}}, none,
       "offline", refresh_only, Stored::Unchanged},
      {"refreshed token of 15 bytes", true, refresh_ok("rotated-LEAKMAR"), none, "no-vault", refresh_only,
       Stored::Unchanged},
      {"refreshed token with a space", true, refresh_ok("rotated LEAKMARK-4567"), none, "no-vault", refresh_only,
       Stored::Unchanged},
      {"ticket 403: stored, then deleted", true, refresh_ok(), {{"status", 403}, {"body", ""}}, "refused", both,
       Stored::Deleted},
      {"ticket connection closed: rotated record kept", true, refresh_ok(), {{"close", true}}, "offline", both,
       Stored::Rotated},
      {"ticket reply without ticket: rotated record kept", true, refresh_ok(), {{"status", 200}, {"body", "{}"}},
       "offline", both, Stored::Rotated},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one secret store, so what the row before left must go first.
    ASSERT_TRUE(delete_shared_record(session_config()).ok());
    if (row.with_record) store_record("user-7", kStoredRefresh);
    StartFixture f;
    if (!row.refresh.is_null()) f.platform.answer("/api/auth/refresh", row.refresh);
    if (!row.ticket.is_null()) f.platform.answer("/api/sso/ticket", row.ticket);
    const auto got = f.start();
    EXPECT_FALSE(got.address);
    EXPECT_EQ(got.log, "[orlim-signin] start: own sign-in (" + row.reason + ")\n");
    EXPECT_EQ(f.paths(), row.requests);
    EXPECT_FALSE(std::filesystem::exists(f.config.dir + "/device.lock"));
    const auto after = stored();
    switch (row.after) {
      case Stored::Deleted:
        EXPECT_FALSE(after);
        break;
      case Stored::Unchanged:
        // Stops the test here if there is no record, because the next lines dereference it.
        ASSERT_TRUE(after);
        EXPECT_EQ(after->refresh_token, kStoredRefresh);
        // Still 11, so the record was not even rewritten with the same token.
        EXPECT_EQ(after->updated_at, 11);
        break;
      case Stored::Rotated:
        ASSERT_TRUE(after);
        EXPECT_EQ(after->user_id, "user-7");
        // The rotated token is stored before the ticket is requested. Were it stored afterwards, a
        // connection lost in between would leave the old, already used token as the only one.
        EXPECT_EQ(after->refresh_token, kRotated);
        EXPECT_GT(after->updated_at, 11);
        break;
    }
  }
}

TEST(SharedSigninStartScenario, HandOff) {
  ORLIM_REQUIRE_KEYRING_SESSION();
  store_record("user-7", kStoredRefresh);
  StartFixture f;
  f.platform.answer("/api/auth/refresh", refresh_ok());
  f.platform.answer("/api/sso/ticket", ticket_ok());
  const auto got = f.start();
  ASSERT_TRUE(got.address);
  EXPECT_EQ(*got.address,
            "https://app.orlim.example/api/sso/session?ticket=tkt%2BLEAKMARK%2F0123456789%3D"
            "&next=%2Fapp%2Fremote-sensing%3Fstandalone%3D1%26sv%3D1.0.1.52");
  EXPECT_EQ(got.log, "[orlim-signin] start: shared session \xE2\x86\x92 ticket hand-off\n");
  const auto requests = f.platform.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"], "/api/auth/refresh");
  // The chain runs through both requests: the stored token goes into the refresh, and the access
  // token from its reply authorises the ticket request.
  EXPECT_EQ(json::parse(std::string(requests[0]["body"])), json({{"refreshToken", kStoredRefresh}}));
  EXPECT_EQ(requests[1]["path"], "/api/sso/ticket");
  std::string authorization;
  for (const auto& h : requests[1]["headers"]) {
    if (h[0] == "Authorization") authorization = h[1];
  }
  EXPECT_EQ(authorization, "Bearer " + kAccess);
  const auto after = stored();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->user_id, "user-7");
  EXPECT_EQ(after->refresh_token, kRotated);
  EXPECT_FALSE(std::filesystem::exists(f.config.dir + "/device.lock"));
}

TEST(SharedSigninStartScenario, FreshForeignLockIsBusy) {
  ORLIM_REQUIRE_KEYRING_SESSION();
  store_record("user-7", kStoredRefresh);
  StartFixture f;
  std::filesystem::create_directories(f.config.dir);
  std::filesystem::permissions(f.config.dir, std::filesystem::perms::owner_all);
  write_text_file(f.config.dir + "/device.lock", "held by another program\n");
  const auto t0 = std::chrono::steady_clock::now();
  const auto got = f.start();
  // A start does not give up at once but waits for the holder to finish. Only the lower bound is
  // checked, so a slow machine does not fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2900));
  EXPECT_FALSE(got.address);
  EXPECT_EQ(got.log, "[orlim-signin] start: own sign-in (busy)\n");
  EXPECT_TRUE(f.platform.requests().empty());
  // Without the lock the token must not be refreshed, since that could rotate it under the program
  // holding the lock.
  EXPECT_EQ(stored()->refresh_token, kStoredRefresh);
}

TEST(SharedSigninStartScenario, MarkerIsTakenInBeforeAFallback) {
  ORLIM_REQUIRE_KEYRING_SESSION();
  StartFixture f;
  std::filesystem::create_directories(f.config.dir);
  std::filesystem::permissions(f.config.dir, std::filesystem::perms::owner_all);
  write_text_file(f.config.dir + "/signed-out-at", "123");
  auto got = f.start();
  EXPECT_EQ(got.log, "[orlim-signin] start: own sign-in (no-record)\n");
  // Taken in although there is no record to sign in with, so a sign-out made elsewhere is noticed
  // even when the start falls back.
  EXPECT_EQ(f.last_signed_out_at.load(), 123);
  // Also when the lock is never taken.
  write_text_file(f.config.dir + "/signed-out-at", "124");
  write_text_file(f.config.dir + "/device.lock", "held\n");
  got = f.start();
  EXPECT_EQ(got.log, "[orlim-signin] start: own sign-in (busy)\n");
  // The same counter is kept over both starts, so moving from 123 to 124 shows that the second
  // marker was read even though the lock stayed with its holder.
  EXPECT_EQ(f.last_signed_out_at.load(), 124);
}

}  // namespace
}  // namespace orlim::signin
