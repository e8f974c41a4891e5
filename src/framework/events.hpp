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
