// Reading the environment through a function, so tests pass a table instead of the
// process's variables.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace orlim {

// The raw bytes of a variable, or none when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// Reads the process's environment at each call.
EnvLookup process_env();
EnvLookup env_from(std::map<std::string, std::string> vars);

}  // namespace orlim
