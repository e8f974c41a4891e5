// The shell's one invoke handler over the command names of manifest/commands.tsv.
#pragma once

#include "framework/invocation.hpp"

namespace orlim {

// A known name (whole, byte for byte): the command takes the invocation, runs now or as a
// detached task, and true is answered. Any other name: false, the invocation untouched.
bool dispatch_invoke(fw::Invocation& inv);
// The same; nothing is moved out when the name is unknown.
bool dispatch_invoke(fw::Invocation&& inv);

}  // namespace orlim
