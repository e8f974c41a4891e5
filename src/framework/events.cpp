/*
 * Checks event names against a small ASCII set and keeps native listeners in a list under one
 * mutex, which add, remove and of each hold throughout. Lookup hands out copies, so the functions
 * can be called with the lock released.
 */
#include "framework/events.hpp"

#include <algorithm>

namespace orlim::fw {

bool is_valid_event_name(const std::string& name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

Result<void> check_event_name(const std::string& name) {
  if (is_valid_event_name(name)) return {};
  return Error{"Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."};
}

int NativeListeners::add(std::string name, Fn fn) {
  std::lock_guard lock(mu_);
  int id = next_++;
  entries_.push_back({id, std::move(name), std::move(fn)});
  return id;
}

void NativeListeners::remove(int id) {
  std::lock_guard lock(mu_);
  std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
}

std::vector<NativeListeners::Fn> NativeListeners::of(const std::string& name) const {
  std::lock_guard lock(mu_);
  // A listener removed after this copy is made can still be called through it.
  std::vector<Fn> out;
  for (const auto& e : entries_) {
    if (e.name == name) out.push_back(e.fn);
  }
  return out;
}

}  // namespace orlim::fw
