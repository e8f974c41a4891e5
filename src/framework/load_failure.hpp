// What a failed load tells the user: the engine's and GIO's error codes reduced to the
// few reasons a person can act on.
#pragma once

#include <glib.h>

#include <optional>

#include "framework/window.hpp"

namespace orlim::fw {

// None for a load that was only cancelled or replaced (another navigation, a download):
// nothing went wrong that the user should see.
std::optional<LoadFailure> classify_load_error(GQuark domain, int code);

}  // namespace orlim::fw
