/*
 * Sorts the exception being handled into one of a few fixed phrases and prints a line with it.
 */
#include "base/thrown.hpp"

#include <cstdio>
#include <new>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace orlim {

const char* thrown_kind() noexcept {
  try {
    // Throws the current exception again to sort it by type; with none being handled this would
    // call std::terminate.
    throw;
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const nlohmann::json::type_error&) {
    return "a value of the wrong type";
  } catch (const nlohmann::json::out_of_range&) {
    return "a missing or out-of-range value";
  } catch (const std::out_of_range&) {
    // The JSON library's out_of_range does not derive from the standard one, so both need a
    // clause.
    return "a missing or out-of-range value";
  } catch (...) {
    return "an internal error";
  }
}

void log_thrown(std::string_view subject, std::string_view name, const char* kind) noexcept {
  // A string_view need not end in NUL, hence the explicit lengths.
  std::fprintf(stderr, "[orlim] %.*s%s%.*s failed: %s\n", static_cast<int>(subject.size()), subject.data(),
               name.empty() ? "" : " ", static_cast<int>(name.size()), name.data(), kind);
  std::fflush(stderr);
}

}  // namespace orlim
