/*
 * Turns getenv into a lookup that copies the value out and answers none for an unset name.
 */
#include "pc_optimizer/optimizer_env.hpp"

#include <cstdlib>

namespace orlim::opt {

EnvLookup process_env() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

}  // namespace orlim::opt
