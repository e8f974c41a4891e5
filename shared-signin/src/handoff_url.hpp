// The platform address that hands a one-time ticket to the web view.
#pragma once

#include <string>
#include <string_view>

namespace orlim::signin {

std::string percent_encode_query_value(std::string_view text);
// Path, query and fragment of an address, always beginning with exactly one "/".
std::string normalize_next_path(std::string_view address);
// platform_base_url() + "/api/sso/session?ticket=" + ticket + "&next=" + next, both encoded.
std::string session_handoff_url(std::string_view ticket, std::string_view next);

}  // namespace orlim::signin
