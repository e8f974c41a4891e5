// Start of the shared sign-in: the main window's first address.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "shared-signin/src/signin_config.hpp"

namespace orlim::signin {

// `last_signed_out_at` is the signed-out marker value this process last took into
// account; the start takes the current one in, as do the watcher and the forget-here
// command later.

// The ticket hand-off address, or nullopt to open start_url; writes one
// "[orlim-signin] start: …" line to standard error.
std::optional<std::string> shared_signin_start(const std::string& start_url,
                                               std::atomic<std::int64_t>& last_signed_out_at);

// The same with the switch and the configuration given (tests pass a local platform).
std::optional<std::string> shared_signin_start_with(const std::string& start_url, bool enabled,
                                                    const std::function<SigninConfig()>& make_config,
                                                    std::atomic<std::int64_t>& last_signed_out_at);

// "[orlim-signin] " + message + line feed on standard error, in one write.
void signin_log(const std::string& message);

}  // namespace orlim::signin
