// A command family: its name (the family column of manifest/commands.tsv), the states it
// manages for the executable's panel, and its command table.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/invocation.hpp"
#include "framework/state_registry.hpp"

namespace orlim::commands {

// How the invoke handler runs a command: at once on the calling (GTK) thread, or as a
// detached task on the worker pool.
enum class Runs { Now, Task };

struct Command {
  std::string name;
  Runs runs;
  // Takes the call and answers it exactly once, now or later.
  std::function<void(fw::Invocation&&)> run;
};

struct Family {
  std::string name;
  std::vector<Command> commands;
  // Registers the states this family needs in this executable's panel; may be empty.
  std::function<void(fw::StateRegistry&)> manage_states;
};

// The family's command of that name, or null.
inline const Command* find_command(const Family& family, std::string_view name) {
  for (const auto& c : family.commands)
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace orlim::commands
