// Fixtures of the terminal's tests: fake shells in a scratch folder, and an emitter that
// records the events it is given.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/events.hpp"
#include "testing/files.hpp"

namespace orlim::testing {

// Fixture files under a scratch folder; each answers the path it made.
inline std::string make_file(const ScratchDir& dir, const std::string& name, const std::string& text,
                             mode_t mode = 0644) {
  write_file(dir.sub(name), text, mode);
  return dir.sub(name);
}
inline std::string make_folder(const ScratchDir& dir, const std::string& name) {
  std::filesystem::create_directories(dir.sub(name));
  return dir.sub(name);
}
inline std::string make_link(const ScratchDir& dir, const std::string& name, const std::string& target) {
  std::filesystem::create_symlink(target, dir.sub(name));
  return dir.sub(name);
}

// One script behind links whose names decide how it is started (fish, sh, rbash, ...).
// It reports what it was given, then runs `then`.
inline std::string fake_shell_script(const std::string& then = "") {
  return "#!/bin/sh\n"
         "echo \"args:$*\"\n"
         "echo \"size:$(stty size)\"\n"
         "echo \"pwd:$(pwd)\"\n"
         "echo \"term:$TERM $COLORTERM $TERM_PROGRAM\"\n"
         "echo \"shell:$SHELL\"\n" +
         then + "\n";
}

// Records every event; holds back the delivery hooks while `hold` is set. What the
// emitter records outlives the log, since a session's thread may still send after a test.
class EventLog {
 public:
  fw::EventEmitter emitter() {
    return [shared = shared_](const std::string& name, const nlohmann::json& payload, std::function<void()> delivered) {
      std::function<void()> now;
      {
        std::lock_guard lock(shared->mu);
        shared->events.emplace_back(name, payload);
        if (shared->hold) {
          shared->held.push_back(std::move(delivered));
        } else {
          now = std::move(delivered);
        }
      }
      shared->changed.notify_all();
      if (now) now();
      return Result<void>();
    };
  }

  void hold() {
    std::lock_guard lock(shared_->mu);
    shared_->hold = true;
  }
  // Runs the held delivery hooks and stops holding.
  void release() {
    std::vector<std::function<void()>> held;
    {
      std::lock_guard lock(shared_->mu);
      shared_->hold = false;
      held.swap(shared_->held);
    }
    for (auto& fn : held) {
      if (fn) fn();
    }
  }

  std::vector<std::pair<std::string, nlohmann::json>> events() const {
    std::lock_guard lock(shared_->mu);
    return shared_->events;
  }
  // Waits until `pred` holds for the events so far (it must look only at those it is
  // given: the log is locked meanwhile); false after `limit`.
  bool wait_for(const std::function<bool(const std::vector<std::pair<std::string, nlohmann::json>>&)>& pred,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(shared_->mu);
    return shared_->changed.wait_for(lock, limit, [&] { return pred(shared_->events); });
  }
  bool wait_exit(uint32_t id, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return wait_for([id](const auto& ev) { return count(ev, "pty-exit", id) > 0; }, limit);
  }
  // The data of session `id`'s "pty-data" events, joined.
  std::string output(uint32_t id) const {
    std::lock_guard lock(shared_->mu);
    return data_of(shared_->events, id);
  }
  bool wait_output(uint32_t id, const std::string& part, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return wait_for([&](const auto& ev) { return data_of(ev, id).find(part) != std::string::npos; }, limit);
  }
  static std::string data_of(const std::vector<std::pair<std::string, nlohmann::json>>& ev, uint32_t id) {
    std::string out;
    for (const auto& [name, payload] : ev) {
      if (name == "pty-data" && payload.at("id") == id) out += payload.at("data").get<std::string>();
    }
    return out;
  }
  static size_t count(const std::vector<std::pair<std::string, nlohmann::json>>& ev, const std::string& name,
                      uint32_t id) {
    size_t n = 0;
    for (const auto& [event, payload] : ev) {
      if (event == name && payload.at("id") == id) ++n;
    }
    return n;
  }

 private:
  struct Shared {
    std::mutex mu;
    std::condition_variable changed;
    std::vector<std::pair<std::string, nlohmann::json>> events;
    std::vector<std::function<void()>> held;
    bool hold = false;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace orlim::testing
