// The access check of the shipped capability on any window label, address and command
// name (separated by NUL bytes).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "manifest/app_context.hpp"
#include "manifest/assets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first input and reused for every later one, so that a run times the check and not
  // the setup; it is never deleted.
  static const orlim::manifest::AppContext* context =
      new orlim::manifest::AppContext(orlim::manifest::build_app_context(orlim::manifest::embedded_assets()));
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto first = text.find('\0');
  // Without a first NUL the search is skipped, as npos + 1 would wrap to 0.
  auto second = first == std::string_view::npos ? first : text.find('\0', first + 1);
  std::string_view label = text.substr(0, first);
  // With "a", NUL, "b" there is no second NUL: the length becomes huge, substr cuts it at the end,
  // and the address is "b".
  std::string_view url = first == std::string_view::npos ? std::string_view() : text.substr(first + 1, second - first - 1);
  std::string_view command = second == std::string_view::npos ? std::string_view("fm_list") : text.substr(second + 1);
  (void)context->access.allows(command, label, url, false);
  (void)context->access.allows(command, label, url, true);
  return 0;
}
