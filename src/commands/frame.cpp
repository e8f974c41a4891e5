#include "commands/frame.hpp"

#include "base/thrown.hpp"

namespace orlim::commands::detail {

void answer_thrown(fw::Responder& responder, std::string_view command) noexcept {
  const char* kind = thrown_kind();
  log_thrown("command", command, kind);
  if (!responder.waiting()) return;
  try {
    responder.reject("command " + std::string(command) + " failed: " + kind);
  } catch (...) {
    // Not even the text could be made: dropped, the responder answers its fixed one.
  }
}

}  // namespace orlim::commands::detail
