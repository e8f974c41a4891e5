// Shared by the tests that run real GTK windows.
#pragma once

#include <cstdlib>
#include <string>

namespace orlim::fw::testing {

// The web views' data of a test stays out of the user's folders.
inline std::string test_data_dir() {
  char tmpl[] = "/tmp/orlim-fw-test-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  return dir ? dir : "/tmp";
}

}  // namespace orlim::fw::testing
