// The environment the optimizer reads, as a lookup so tests can point every variable at
// a fixture. Values are raw bytes; none when unset.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace orlim::opt {

using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// Reads the process's environment at each call.
EnvLookup process_env();

}  // namespace orlim::opt
