/*
 * Signs out under the device lock: read the record, request logout, delete the item, write the
 * marker. A store failure returns no-vault before the marker is written.
 */
#include "shared-signin/src/sign_out.hpp"

#include "shared-signin/src/device_lock.hpp"
#include "shared-signin/src/platform_requests.hpp"
#include "shared-signin/src/secret_store.hpp"
#include "shared-signin/src/signin_dir.hpp"

namespace orlim::signin {

SignOutResult shared_sign_out(const SigninConfig& config) {
  auto acquired = acquire_device_lock(config.dir, config.lock_timeout);
  // An error and an empty result both count as busy.
  if (!acquired || !acquired->has_value()) return {SigninError::busy(), false};
  DeviceLock& lock = **acquired;

  auto record = read_shared_record(config);
  if (!record) {
    release_device_lock(lock);
    return {SigninError::no_vault(), false};
  }
  const bool had_record = record->has_value();
  // The outcome is not consulted, so an unreachable platform cannot block the local sign-out.
  if (had_record && config.client) request_logout(*config.client, (*record)->refresh_token);
  keep_device_locks_fresh();
  // Also when nothing valid was read: an item holding a damaged record goes too.
  if (!delete_shared_record(config)) {
    release_device_lock(lock);
    return {SigninError::no_vault(), false};
  }
  write_signed_out_marker(config.dir);
  release_device_lock(lock);
  return {std::nullopt, had_record};
}

}  // namespace orlim::signin
