// Event names and the native listeners of events.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace orlim::fw {

// Letters, digits, "-", "/", ":" and "_"; not empty.
bool is_valid_event_name(const std::string& name);
Result<void> check_event_name(const std::string& name);

// Sends one event to every listener of `name`. `delivered` runs once every listener has
// taken it, so that a sender may bound what it has in flight; it never runs when the
// send fails. From any thread.
using EventEmitter = std::function<Result<void>(const std::string& name, const nlohmann::json& payload,
                                                std::function<void()> delivered)>;

class NativeListeners {
 public:
  using Fn = std::function<void(const nlohmann::json&)>;
  int add(std::string name, Fn fn);
  void remove(int id);
  // The listeners of `name` in the order they were added.
  std::vector<Fn> of(const std::string& name) const;

 private:
  struct Entry {
    int id;
    std::string name;
    Fn fn;
  };
  mutable std::mutex mu_;
  std::vector<Entry> entries_;
  int next_ = 1;
};

}  // namespace orlim::fw
