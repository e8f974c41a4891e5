// Start of the shared sign-in: the main window's first address.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "shared-signin/src/signin_config.hpp"

namespace orlim::signin {

// The signed-out marker value this process last took into account; atomic loads and
// exchanges only. Written here at start, and by the watcher and the forget-here command.
extern std::atomic<std::int64_t> LAST_SIGNED_OUT_AT;

// The ticket hand-off address, or nullopt to open start_url; writes one
// "[orlim-signin] start: …" line to standard error.
std::optional<std::string> shared_signin_start(const std::string& start_url);

// The same with the switch and the configuration given (tests pass a local platform).
std::optional<std::string> shared_signin_start_with(const std::string& start_url, bool enabled,
                                                    const std::function<SigninConfig()>& make_config);

// "[orlim-signin] " + message + line feed on standard error, in one write.
void signin_log(const std::string& message);

}  // namespace orlim::signin
