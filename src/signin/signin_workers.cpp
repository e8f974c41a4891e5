/*
 * Runs the blocking part of signing in, adopting another ticket and signing out, and turns each
 * outcome into one log line plus a Result. Minting and adopting share one path: take the device
 * lock, trade a ticket for a session, store a record made from the user id and refresh token,
 * release the lock. Minting first has to ask the platform for the ticket. Forgetting hands the
 * whole job to the shared sign-out and reports whether a record was there.
 */
#include "signin/signin_workers.hpp"

#include <openssl/crypto.h>

#include <optional>
#include <variant>

#include "base/text.hpp"
#include "shared-signin/src/device_lock.hpp"
#include "shared-signin/src/secret_store.hpp"
#include "shared-signin/src/shared_record.hpp"
#include "shared-signin/src/sign_out.hpp"
#include "shared-signin/src/signin_start.hpp"

namespace orlim::signin {

namespace {

// Tickets and tokens from the platform are wiped when the worker lets go of them.
struct Wiped {
  std::string text;
  // A default-constructed value is empty, so the wipe then covers zero bytes.
  ~Wiped() { OPENSSL_cleanse(text.data(), text.size()); }
};

// Both workers after their empty-argument check: the lock, the session for `ticket`
// (asked for with `access` first when given), the record written last.
std::optional<SigninError> write_record_for(const SigninConfig& config, const std::string* access,
                                            const std::string& given_ticket) {
  auto acquired = acquire_device_lock(config.dir, config.lock_timeout);
  // An error from the lock call and a lock not obtained both end as busy, before any platform
  // request.
  if (!acquired || !acquired->has_value()) return SigninError::busy();
  DeviceLock& lock = **acquired;

  // Past this point the lock is held, so each error return goes through here to release it first.
  const auto fail = [&](SigninError e) {
    release_device_lock(lock);
    return std::optional<SigninError>(std::move(e));
  };
  // Declared outside the branch because the session request below still reads the ticket. It stays
  // empty when a ticket was given.
  Wiped minted;
  if (access) {
    auto ticket = request_sso_ticket(*config.client, *access);
    if (const auto* kind = std::get_if<NetErrorKind>(&ticket)) return fail(signin_error_for(*kind));
    minted.text = std::move(std::get<0>(ticket));
  }
  auto session = request_client_session(*config.client, access ? minted.text : given_ticket);
  if (const auto* kind = std::get_if<NetErrorKind>(&session)) return fail(signin_error_for(*kind));
  // Moving both tokens out of the reply puts them under a wiping owner on each later return. The
  // reply's user_id is left in place for the record below.
  Wiped access_token{std::move(std::get<0>(session).token)};
  Wiped refresh_token{std::move(std::get<0>(session).refresh_token)};

  const auto record = new_shared_record(std::get<0>(session).user_id, refresh_token.text);
  // A record that cannot be made and one that cannot be stored give the same no-vault error.
  if (!record) return fail(SigninError::no_vault());
  Wiped record_text{shared_record_to_json(*record)};
  if (!store_shared_record(config, record_text.text)) return fail(SigninError::no_vault());
  release_device_lock(lock);
  return std::nullopt;
}

// The error text is the same code word that goes to the log, so the two can be matched.
Result<bool> finish(const char* name, const std::optional<SigninError>& error) {
  if (!error) {
    signin_log(std::string(name) + ": shared record written");
    return true;
  }
  const std::string word = signin_error_word(*error);
  signin_log(std::string(name) + ": " + word);
  return Error{word};
}

}  // namespace

SigninError signin_error_for(NetErrorKind kind) {
  switch (kind) {
    case NetErrorKind::Refused:
      return SigninError::refused();
    case NetErrorKind::Unavailable:
      return SigninError::other("unavailable");
    case NetErrorKind::BadReply:
      break;
  }
  // BadReply leaves the switch to arrive here, as would a value outside the listed kinds.
  return SigninError::other("bad-reply");
}

SigninConfig default_worker_config(const std::string& dir) {
  return make_signin_config(dir, build_signin_http_client());
}

Result<bool> signin_mint_worker(const std::string& dir, const std::string& access,
                                const WorkerConfigFactory& make_config) {
  const SigninConfig config = make_config(dir);
  // Trimming serves only this test: "  " is refused without lock or request, while " abc" is
  // passed on with its space.
  if (trim_ws(access).empty()) return finish("mint", SigninError::other("bad-token"));
  return finish("mint", write_record_for(config, &access, {}));
}

Result<bool> signin_adopt_worker(const std::string& dir, const std::string& ticket,
                                 const WorkerConfigFactory& make_config) {
  const SigninConfig config = make_config(dir);
  if (trim_ws(ticket).empty()) return finish("adopt", SigninError::other("bad-ticket"));
  // The null access pointer is what makes the shared path skip the ticket request and use the
  // given ticket.
  return finish("adopt", write_record_for(config, nullptr, ticket));
}

Result<bool> signin_forget_worker(const std::string& dir, const WorkerConfigFactory& make_config) {
  const SigninConfig config = make_config(dir);
  const SignOutResult out = shared_sign_out(config);
  if (!out.ok()) {
    const std::string word = signin_error_word(*out.error);
    signin_log("forget: " + word);
    return Error{word};
  }
  // Finding no record is still a success, with the value false.
  signin_log(out.had_record ? "forget: record removed" : "forget: no record");
  return out.had_record;
}

}  // namespace orlim::signin
