// A command family: what it declares about itself (its facts), the states it manages for
// the executable's panel, and its command table.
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

// Where a family's bodies may run.
enum class Bodies {
  // Each row says: on the GTK thread, on a serial queue, or as a task.
  Anywhere,
  // On a serial queue or as a task, never on the GTK thread: every body can block. The
  // dispatch index stops the start on a row whose body would run there.
  OffGtkThread,
};

// What a family declares once, in its own table, and the rest of the shell reads: its
// gate and the registration of its states, the access rules of its panel's build, and the
// build variants (a test holds src/main/CMakeLists.txt against the app paths).
struct FamilyFacts {
  // The family column of manifest/commands.tsv.
  std::string_view name;
  // The path that the executable's panel address must contain for the family to work
  // (its gate opens and its states are kept only there), beginning with "/". Empty: the
  // family works in every build.
  std::string_view app_path = {};
  // What the gate answers in the build of another panel.
  std::string_view refusal = {};
  // Whether the capability grants its commands. A family that it does not grant is
  // callable in its own panel's build only, by the main window on the platform host.
  bool granted = true;
  Bodies bodies = Bodies::Anywhere;
};

struct Command {
  std::string name;
  Runs runs;
  // Takes the call and answers it exactly once, now or later.
  std::function<void(fw::Invocation&&)> run;
  // The body runs on a serial queue, not on the thread of the call's frame.
  bool queued = false;
};

struct Family {
  FamilyFacts facts;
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
