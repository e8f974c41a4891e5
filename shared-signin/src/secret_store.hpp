// The shared record's item in the freedesktop Secret Service (libsecret, item-level API).
// No call here ever raises an unlock prompt: a locked item or collection is a failure.
#pragma once

#include <optional>
#include <string>

#include "base/result.hpp"
#include "shared-signin/src/shared_record.hpp"
#include "shared-signin/src/signin_config.hpp"

namespace orlim::signin {

// A valid record; nullopt when nothing is stored or the text is invalid; an error when the
// store cannot be reached or read (locked, no service, a secret that is not UTF-8).
Result<std::optional<SharedRecord>> read_shared_record(const SigninConfig& config);
// Replaces the secret with record_text.
Result<void> store_shared_record(const SigninConfig& config, const std::string& record_text);
// Deletes every matching item; nothing stored is success.
Result<void> delete_shared_record(const SigninConfig& config);

}  // namespace orlim::signin
