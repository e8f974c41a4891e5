// The page the main window shows when its first page never arrived: the host, the reason
// in the splash's language, and a button that loads the start address again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/window.hpp"

namespace orlim {

struct FailedStartInputs {
  std::string failing_uri;
  fw::LoadFailure reason;
  std::string_view start_url;  // what "Try again" loads
  std::string_view lang;       // the boot language code, as the splash gets it
  const std::vector<std::uint8_t>* font = nullptr;  // the embedded font (woff2)
};

std::string failed_start_page(const FailedStartInputs& in);

// "no-network", "name-not-found", "certificate", "timed-out": the page's text keys.
const char* load_failure_key(fw::LoadFailure reason);

}  // namespace orlim
