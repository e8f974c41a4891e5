// The upload chunk decoder on any text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "packages/base64_chunk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)orlim::decode_base64_chunk(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
