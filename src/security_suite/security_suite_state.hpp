// The security suite's one managed state: one lock over the protection switch, the
// folder lists and the quarantine. It lives in memory only and starts anew every run.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orlim::security {

struct QuarantineEntry {
  std::string original;  // the path as the page gave it, not normalised
  std::string content;   // the file's bytes when it was quarantined
};

struct SecurityContents {
  bool rt_on = false;
  std::vector<std::string> rt_dirs{};  // no command changes it after registration
  std::vector<std::string> shield{};
  std::unordered_map<std::string, QuarantineEntry> quarantine{};  // keyed by file name
};

class SecurityState {
 public:
  explicit SecurityState(SecurityContents initial = {}) : contents_(std::move(initial)) {}
  SecurityState(const SecurityState&) = delete;
  SecurityState& operator=(const SecurityState&) = delete;

  // Runs f on the contents with the lock held; a second caller waits for it.
  template <class F>
  decltype(auto) locked(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(contents_);
  }

 private:
  std::mutex mutex_;
  SecurityContents contents_;
};

}  // namespace orlim::security
