// The start-up decisions that read only the arguments and the environment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/env.hpp"

namespace orlim {

// The two web-view switches that are unset and so must be set to "1", in order.
std::vector<std::string> webkit_switches_to_set(const EnvLookup& env);

// The second argument when it is https on the panel's host (kept as typed), else `panel`.
std::string choose_start_url(const std::vector<std::string>& args, std::string_view panel);

// "سنجش از دور" for a Persian user language, else "Remote Sensing".
std::string window_title_for_locale(const EnvLookup& env);

}  // namespace orlim
