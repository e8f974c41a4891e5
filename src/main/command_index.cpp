#include "main/command_index.hpp"

#include <memory>

#include "framework/runtime.hpp"

namespace orlim {

Result<CommandIndex> CommandIndex::build(std::vector<commands::Family> families) {
  CommandIndex index;
  index.families_ = std::move(families);
  for (std::size_t f = 0; f < index.families_.size(); ++f) {
    const auto& family = index.families_[f];
    for (std::size_t c = 0; c < family.commands.size(); ++c) {
      const auto& name = family.commands[c].name;
      if (!index.rows_.emplace(name, std::make_pair(f, c)).second)
        return Error{"command '" + name + "' is claimed twice (family " + family.name + ")"};
    }
  }
  return index;
}

const commands::Command* CommandIndex::find(std::string_view name) const {
  auto it = rows_.find(std::string(name));
  if (it == rows_.end()) return nullptr;
  return &families_[it->second.first].commands[it->second.second];
}

bool CommandIndex::invoke(fw::Invocation& inv) const {
  const commands::Command* command = find(inv.command);
  if (!command) return false;
  if (command->runs == commands::Runs::Now) {
    command->run(std::move(inv));
    return true;
  }
  // Detached: the task answers when it finishes; nobody waits for it.
  auto call = std::make_shared<fw::Invocation>(std::move(inv));
  auto started = fw::Runtime::get().spawn([run = command->run, call] { run(std::move(*call)); });
  if (!started) call->responder.reject("command " + call->command + " cannot start: " + started.error());
  return true;
}

std::optional<commands::Runs> CommandIndex::mode(std::string_view name) const {
  const commands::Command* command = find(name);
  if (!command) return std::nullopt;
  return command->runs;
}

}  // namespace orlim
