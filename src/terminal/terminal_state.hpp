// The terminal's sessions, held in its own build.
#pragma once

namespace orlim {

struct TerminalState {};

}  // namespace orlim
