// What the whole shell shares across families: the executable's panel address and the
// few values that threads and commands hand to each other. Owned by start-up and passed
// by reference to every family, so nothing of it is a global.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace orlim::commands {

struct ShellContext {
  explicit ShellContext(std::string panel_url) : panel(std::move(panel_url)) {}
  ShellContext(const ShellContext&) = delete;
  ShellContext& operator=(const ShellContext&) = delete;

  // The panel this executable is built for. Gates and the own-page check read it, never
  // the start address a command line may supply.
  const std::string panel;
  // Set by the page's ready call, read by the splash watcher.
  std::atomic<bool> page_ready{false};
  // The newest signed-out-elsewhere time this process has acted on.
  std::atomic<std::int64_t> last_signed_out_at{0};
};

}  // namespace orlim::commands
