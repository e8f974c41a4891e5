// The blocking halves of the sign-in commands: mint, adopt (share) and forget. Each runs
// on the blocking pool, builds its own configuration and logs one line.
#pragma once

#include <functional>
#include <string>

#include "base/result.hpp"
#include "shared-signin/src/platform_requests.hpp"
#include "shared-signin/src/signin_config.hpp"
#include "shared-signin/src/signin_error.hpp"

namespace orlim::signin {

// The one translation of a failed platform request, for the ticket and the session calls.
SigninError signin_error_for(NetErrorKind kind);

// What a worker builds its configuration from: the directory the command resolved.
// Tests hand in a client that reaches a local platform.
using WorkerConfigFactory = std::function<SigninConfig(const std::string& dir)>;
// Service and account of the record's entry, the production client, the directory, 3 s.
SigninConfig default_worker_config(const std::string& dir);

// true, or the error's code word as the error text.
Result<bool> signin_mint_worker(const std::string& dir, const std::string& access,
                                const WorkerConfigFactory& make_config = default_worker_config);
Result<bool> signin_adopt_worker(const std::string& dir, const std::string& ticket,
                                 const WorkerConfigFactory& make_config = default_worker_config);
// Whether a valid record was stored, or the code word.
Result<bool> signin_forget_worker(const std::string& dir,
                                  const WorkerConfigFactory& make_config = default_worker_config);

}  // namespace orlim::signin
