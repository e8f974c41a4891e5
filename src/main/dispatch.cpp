#include "main/dispatch.hpp"

#include <string_view>
#include <unordered_map>
#include <utility>

#include "framework/runtime.hpp"
#include "main/dispatch_table.hpp"

namespace orlim {

namespace {

using dispatch_data::Entry;

const Entry* find_entry(std::string_view name) {
  static const auto* index = [] {
    auto* map = new std::unordered_map<std::string_view, const Entry*>();
    for (std::size_t i = 0; i < dispatch_data::kEntryCount; ++i)
      map->emplace(dispatch_data::kEntries[i].name, &dispatch_data::kEntries[i]);
    return map;
  }();
  auto it = index->find(name);
  return it == index->end() ? nullptr : it->second;
}

}  // namespace

bool dispatch_invoke(fw::Invocation& inv) {
  const Entry* entry = find_entry(inv.command);
  if (!entry) return false;
  if (entry->runs == CommandRuns::Now) {
    entry->run(std::move(inv));
    return true;
  }
  // Detached: the task answers when it finishes; nobody waits for it.
  auto run = entry->run;
  fw::Runtime::get().spawn([run, call = std::make_shared<fw::Invocation>(std::move(inv))] {
    run(std::move(*call));
  });
  return true;
}

bool dispatch_invoke(fw::Invocation&& inv) { return dispatch_invoke(inv); }

std::optional<CommandRuns> dispatch_mode(std::string_view name) {
  const Entry* entry = find_entry(name);
  if (!entry) return std::nullopt;
  return entry->runs;
}

}  // namespace orlim
