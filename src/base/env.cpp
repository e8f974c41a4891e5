/*
 * Gives two variable lookups of one signature: one asks getenv at each call, the other searches a
 * map that the returned function owns.
 */
#include "base/env.hpp"

#include <cstdlib>

namespace orlim {

EnvLookup process_env() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    // A variable set to nothing is not unset: it comes back as an empty string.
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

EnvLookup env_from(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace orlim
