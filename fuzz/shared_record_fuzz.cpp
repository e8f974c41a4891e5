// The shared sign-in record reader on any text; what it accepts writes back to a record
// it accepts again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shared-signin/src/shared_record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto record = orlim::signin::parse_shared_record(text);
  if (record) {
    auto again = orlim::signin::parse_shared_record(orlim::signin::shared_record_to_json(*record));
    if (!again || again->user_id != record->user_id || again->refresh_token != record->refresh_token) std::abort();
  }
  return 0;
}
