#include "remote_desktop/remote_password.hpp"

#include "base/utf8.hpp"

namespace orlim::rd {

bool password_acceptable(std::string_view password) {
  if (password.size() > 128 || !is_valid_utf8(password)) return false;
  if (utf8_scalar_count(password) < 8) return false;
  // A NUL would cut the argument short on its way through exec.
  return password.find_first_of(std::string_view("\"'\0", 3)) == std::string_view::npos;
}

}  // namespace orlim::rd
