// Labels of the live windows: unique while the window lives, free again once it is gone.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace orlim::fw {

template <class W>
class WindowRegistry {
 public:
  // False when the label is taken.
  bool add(const std::string& label, std::shared_ptr<W> w) {
    std::lock_guard lock(mu_);
    if (find_locked(label)) return false;
    entries_.emplace_back(label, std::move(w));
    return true;
  }
  // Frees the label only if it still belongs to `w`.
  void remove(const std::string& label, const W* w) {
    std::lock_guard lock(mu_);
    std::erase_if(entries_, [&](const auto& e) { return e.first == label && e.second.get() == w; });
  }
  std::shared_ptr<W> find(const std::string& label) const {
    std::lock_guard lock(mu_);
    return find_locked(label);
  }
  // In creation order.
  std::vector<std::shared_ptr<W>> all() const {
    std::lock_guard lock(mu_);
    std::vector<std::shared_ptr<W>> out;
    for (const auto& e : entries_) out.push_back(e.second);
    return out;
  }
  bool empty() const {
    std::lock_guard lock(mu_);
    return entries_.empty();
  }

 private:
  std::shared_ptr<W> find_locked(const std::string& label) const {
    for (const auto& e : entries_) {
      if (e.first == label) return e.second;
    }
    return nullptr;
  }
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, std::shared_ptr<W>>> entries_;
};

}  // namespace orlim::fw
