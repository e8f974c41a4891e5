// Objects a page holds by number (images), until it closes them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace orlim::fw {

class ResourceTable {
 public:
  uint32_t add(std::shared_ptr<void> object) {
    std::lock_guard lock(mu_);
    uint32_t id = next_++;
    objects_[id] = std::move(object);
    return id;
  }
  template <class T>
  std::shared_ptr<T> get(uint32_t id) const {
    std::lock_guard lock(mu_);
    auto it = objects_.find(id);
    return it == objects_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }
  bool close(uint32_t id) {
    std::lock_guard lock(mu_);
    return objects_.erase(id) > 0;
  }

 private:
  mutable std::mutex mu_;
  std::map<uint32_t, std::shared_ptr<void>> objects_;
  uint32_t next_ = 1;
};

}  // namespace orlim::fw
