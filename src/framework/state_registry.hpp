// Managed states keyed by type; the first registration of a type wins.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace orlim::fw {

class StateRegistry {
 public:
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    std::lock_guard lock(mu_);
    return states_.emplace(std::type_index(typeid(T)), std::move(state)).second;
  }

  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mu_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mu_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace orlim::fw
