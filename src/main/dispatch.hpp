// The shell's one invoke handler over the command names of manifest/commands.tsv.
#pragma once

#include <optional>
#include <string_view>

#include "framework/invocation.hpp"

namespace orlim {

enum class CommandRuns { Now, Task };

// A known name (whole, byte for byte): the command takes the invocation, runs now or as a
// detached task, and true is answered. Any other name: false, the invocation untouched.
bool dispatch_invoke(fw::Invocation& inv);
// The same; nothing is moved out when the name is unknown.
bool dispatch_invoke(fw::Invocation&& inv);

// How the handler runs a name; none for a name it does not know.
std::optional<CommandRuns> dispatch_mode(std::string_view name);

}  // namespace orlim
