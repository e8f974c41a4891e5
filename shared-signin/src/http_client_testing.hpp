// Test-only: a sign-in client that trusts a given CA and reaches the platform host on a
// local port. Production code never calls this.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "shared-signin/src/http_client.hpp"

namespace orlim::signin {

std::shared_ptr<SigninHttpClient> build_signin_http_client_for_tests(
    const std::string& ca_file, int local_port,
    std::chrono::milliseconds request_timeout = std::chrono::seconds(8));

}  // namespace orlim::signin
