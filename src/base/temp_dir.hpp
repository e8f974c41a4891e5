// The temporary folder: TMPDIR when it is a usable absolute path, else "/tmp".
#pragma once

#include <string>

namespace orlim {

// tmpdir_value is the TMPDIR value, or null when unset.
std::string temp_folder(const char* tmpdir_value);

}  // namespace orlim
