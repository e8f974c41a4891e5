#include "base/os_error.hpp"

#include <locale.h>
#include <string.h>

namespace orlim {

std::string os_error_text(int errnum) {
  // strerror_l with our own C locale object: thread-safe and independent of setlocale.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  std::string message;
  if (c_locale != static_cast<locale_t>(nullptr)) {
    message = strerror_l(errnum, c_locale);
  } else {
    char buf[256];
    message = strerror_r(errnum, buf, sizeof buf);  // GNU form answers the text
  }
  return message + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace orlim
