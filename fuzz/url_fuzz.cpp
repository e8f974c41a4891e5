// The URL parser on any bytes, alone and against a base; a parsed address must parse
// again to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first line break splits an optional base from the input.
  auto cut = text.find('\n');
  std::string_view input = cut == std::string_view::npos ? text : text.substr(cut + 1);
  std::string_view base_text = cut == std::string_view::npos ? std::string_view() : text.substr(0, cut);
  auto base = orlim::parse_url(base_text);
  auto url = orlim::parse_url(input, base ? &*base : nullptr);
  if (url) {
    auto again = orlim::parse_url(url->href());
    if (!again || again->href() != url->href()) std::abort();
  }
  (void)orlim::parse_url_host(input, true);
  (void)orlim::parse_url_host(input, false);
  return 0;
}
