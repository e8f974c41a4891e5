// The installer-name check on any bytes; an accepted name is 1..128 of [A-Za-z0-9._-],
// with no dot at either end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "packages/installer_name.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto name = orlim::sanitize_installer_name(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!name) return 0;
  if (name->empty() || name->size() > 128 || name->front() == '.' || name->back() == '.') std::abort();
  for (char c : *name) {
    bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                c == '-';
    if (!kept) std::abort();
  }
  return 0;
}
