/*
 * Chooses the temporary folder by the value's first byte alone.
 */
#include "base/temp_dir.hpp"

namespace orlim {

std::string temp_folder(const char* tmpdir_value) {
  if (tmpdir_value != nullptr && tmpdir_value[0] == '/') return tmpdir_value;
  return "/tmp";
}

}  // namespace orlim
