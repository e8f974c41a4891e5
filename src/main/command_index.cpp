#include "main/command_index.hpp"

#include <memory>

#include "framework/runtime.hpp"

namespace orlim {

namespace {

// A row of a family that can block must not hold the GTK thread: its body goes to the
// family's queue (queued_command) or to the pool (Runs::Task).
bool body_on_gtk_thread(const commands::Command& command) {
  return command.runs == commands::Runs::Now && !command.queued;
}

}  // namespace

Result<CommandIndex> CommandIndex::build(std::vector<commands::Family> families) {
  CommandIndex index;
  index.families_ = std::move(families);
  for (std::size_t f = 0; f < index.families_.size(); ++f) {
    const auto& family = index.families_[f];
    const std::string family_name(family.facts.name);
    if (!family.facts.app_path.empty() && family.facts.refusal.empty())
      return Error{"family " + family_name + " has an app path but no refusal text"};
    if (!family.facts.granted && family.facts.app_path.empty())
      return Error{"family " + family_name + " is granted to no page and has no panel of its own"};
    for (std::size_t c = 0; c < family.commands.size(); ++c) {
      const auto& command = family.commands[c];
      if (family.facts.bodies == commands::Bodies::OffGtkThread && body_on_gtk_thread(command))
        return Error{"command '" + command.name + "' of family " + family_name +
                     " runs its body on the GTK thread, but the family's bodies must leave it"};
      if (!index.rows_.emplace(command.name, std::make_pair(f, c)).second)
        return Error{"command '" + command.name + "' is claimed twice (family " + family_name + ")"};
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
