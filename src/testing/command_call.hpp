// Test-only: one call of a family's command as the page makes it, waiting for its one
// answer (queued bodies answer from another thread).
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/family.hpp"
#include "framework/invocation.hpp"

namespace orlim::testing {

// The answer's JSON text, "! " and the error text, "no such command" or "no answer".
inline std::string call_command(const commands::Family& family, const std::string& command,
                                const nlohmann::json& payload, fw::AppHandle app,
                                std::chrono::seconds wait = std::chrono::seconds(20)) {
  const commands::Command* cmd = commands::find_command(family, command);
  if (!cmd) return "no such command";
  struct Answer {
    std::mutex mu;
    std::condition_variable cv;
    std::string text;
    bool done = false;
  };
  auto answer = std::make_shared<Answer>();
  fw::Invocation inv;
  inv.command = command;
  inv.payload.value = payload;
  inv.app = std::move(app);
  inv.responder = fw::Responder([answer](Result<nlohmann::json> r) {
    std::lock_guard lock(answer->mu);
    answer->text = r ? r->dump() : "! " + r.error();
    answer->done = true;
    answer->cv.notify_all();
  });
  cmd->run(std::move(inv));
  std::unique_lock lock(answer->mu);
  if (!answer->cv.wait_for(lock, wait, [&] { return answer->done; })) return "no answer";
  return answer->text;
}

}  // namespace orlim::testing
