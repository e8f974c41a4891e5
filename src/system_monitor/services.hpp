// The service manager's unit listing. Shared with the PC optimizer's service list.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "framework/invocation.hpp"

namespace orlim::sysmon {

// More units than any real machine loads; later lines are not kept.
inline constexpr size_t kMaxServices = 65536;

// {"services": [...]}: one ServiceRecord per listing line of four or more fields, the
// first kMaxServices of them, written straight to the reply's text.
fw::ReplyText service_records(std::string_view listing);
// The same from "systemctl list-units ..."; PATH is path_env when given.
fw::ReplyText list_services(const std::optional<std::string>& path_env = std::nullopt);

}  // namespace orlim::sysmon
