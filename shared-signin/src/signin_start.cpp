/*
 * Tries to open the main window with the shared session instead of a sign-in of its own. Under the
 * device lock it reads the stored record, trades its refresh token for new tokens, stores the new
 * refresh token, then requests a ticket and builds the hand-off address from it. A failure at one
 * of these steps becomes a reason word in the log, and the caller gets nullopt.
 */
#include "shared-signin/src/signin_start.hpp"

#include <cstdio>

#include <openssl/crypto.h>

#include "shared-signin/src/device_lock.hpp"
#include "shared-signin/src/handoff_url.hpp"
#include "shared-signin/src/platform_requests.hpp"
#include "shared-signin/src/secret_store.hpp"
#include "shared-signin/src/signin_config.hpp"
#include "shared-signin/src/signin_dir.hpp"

namespace orlim::signin {


void signin_log(const std::string& message) {
  const std::string line = "[orlim-signin] " + message + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

namespace {

// The hand-off address, or the fallback reason's word.
struct StartOutcome {
  std::optional<std::string> handoff;
  // Must be set whenever handoff is empty: the last log line appends it to a std::string, which
  // must not be given a null pointer.
  const char* reason = nullptr;
};

StartOutcome start_under_lock(const SigninConfig& config, const std::string& start_url) {
  auto stored = read_shared_record(config);
  if (!stored) return {std::nullopt, "no-vault"};
  if (!stored->has_value()) return {std::nullopt, "no-record"};
  const SharedRecord& record = **stored;

  auto refreshed = request_token_refresh(*config.client, record.refresh_token);
  keep_device_locks_fresh();
  if (const auto* kind = std::get_if<NetErrorKind>(&refreshed)) {
    // A refusal deletes the stored record; every other error kind counts as offline and keeps it
    // for a later start.
    if (*kind == NetErrorKind::Refused) {
      (void)delete_shared_record(config);
      return {std::nullopt, "refused"};
    }
    return {std::nullopt, "offline"};
  }
  auto& [access, new_refresh] = std::get<0>(refreshed);
  // The access token serves the ticket request only; no copy outlives it.
  struct Wipe {
    std::string& text;
    // Runs on every return below and before refreshed is destroyed, as locals go in reverse order,
    // so the text still exists.
    ~Wipe() { OPENSSL_cleanse(text.data(), text.size()); }
  } wipe_access{access};
  const auto rotated = new_shared_record(record.user_id, new_refresh);
  if (!rotated) return {std::nullopt, "no-vault"};
  // Stored before the ticket is requested, so a start that goes offline after this point has
  // already kept the new refresh token.
  if (!store_shared_record(config, shared_record_to_json(*rotated))) return {std::nullopt, "no-vault"};

  auto ticket = request_sso_ticket(*config.client, access);
  keep_device_locks_fresh();
  if (const auto* kind = std::get_if<NetErrorKind>(&ticket)) {
    if (*kind == NetErrorKind::Refused) {
      (void)delete_shared_record(config);
      return {std::nullopt, "refused"};
    }
    return {std::nullopt, "offline"};
  }
  return {session_handoff_url(std::get<0>(ticket), normalize_next_path(start_url)), nullptr};
}

}  // namespace

std::optional<std::string> shared_signin_start_with(const std::string& start_url, bool enabled,
                                                    const std::function<SigninConfig()>& make_config,
                                                    std::atomic<std::int64_t>& last_signed_out_at) {
  if (!enabled) {
    signin_log("start: off");
    return std::nullopt;
  }
  const SigninConfig config = make_config();
  // Read before the wait for the lock, so a marker written during that wait is newer than the
  // value kept here.
  last_signed_out_at.exchange(read_signed_out_at(config.dir));
  StartOutcome outcome;
  auto acquired = acquire_device_lock(config.dir, config.lock_timeout);
  // An error and an empty result both count as busy.
  if (!acquired || !acquired->has_value()) {
    outcome.reason = "busy";
  } else {
    outcome = start_under_lock(config, start_url);
    release_device_lock(**acquired);
  }
  if (outcome.handoff) {
    signin_log("start: shared session \xE2\x86\x92 ticket hand-off");
    return outcome.handoff;
  }
  signin_log(std::string("start: own sign-in (") + outcome.reason + ")");
  return std::nullopt;
}

std::optional<std::string> shared_signin_start(const std::string& start_url,
                                               std::atomic<std::int64_t>& last_signed_out_at) {
  return shared_signin_start_with(start_url, shared_signin_enabled(), [] { return make_signin_config(); },
                                  last_signed_out_at);
}

}  // namespace orlim::signin
