// Self-update: the page uploads a package into the update slot, the shell starts it once
// its signature verifies, and ends itself shortly after so the package can replace it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "framework/app.hpp"
#include "packages/download_slot.hpp"

namespace orlim {

inline constexpr const char* kUpdateProgressEvent = "orlim://update-progress";
inline constexpr std::chrono::milliseconds kExitDelayAfterStart{900};

struct UpdateProgress {
  uint64_t received = 0;
  uint64_t total = 0;
  int32_t percent = -1;
};

// -1 when total is 0; else received / total * 100 rounded half away from zero, at most 100.
int32_t update_percent(uint64_t received, uint64_t total);
// Compact JSON with the keys in the order received, total, percent.
std::string update_progress_text(const UpdateProgress& progress);
Result<void> emit_update_progress(fw::App& app, const UpdateProgress& progress);

Result<std::string> update_begin(UpdateSlot& slot, const std::string& temp_root, std::string_view filename,
                                 std::optional<uint64_t> total);
// Emits one progress event after the slot is unlocked; its outcome is not reported.
Result<uint64_t> update_chunk(UpdateSlot& slot, fw::App& app, std::string_view data);

struct InstallSettings {
  std::string_view public_key_pem;
  std::chrono::milliseconds exit_delay = kExitDelayAfterStart;
  std::optional<std::string> path_env;  // search path of "xdg-open"; none: the process's
};
// Checks, verifies and starts the package; on success the exit thread ends `app` with
// status 0 after settings.exit_delay. Answers the path of the started file.
Result<std::string> update_install(UpdateSlot& slot, const std::optional<std::string>& signature,
                                   const fw::AppHandle& app, const InstallSettings& settings);

// The exit thread's body.
void exit_after_installer_start(const fw::AppHandle& app, std::chrono::milliseconds delay = kExitDelayAfterStart);

}  // namespace orlim
