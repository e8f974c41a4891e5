// The signed-out-elsewhere watcher: a sign-out by any program of this user raises the
// marker; the main window then loses its website data and reloads its start address.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "base/result.hpp"
#include "framework/window.hpp"

namespace orlim::signin {

// The marker's directory, resolved afresh at each check (tests give a fixture).
using SigninDirSource = std::function<std::string()>;

// `last_signed_out_at` is the newest marker this process has acted on (ShellContext).

// False only when the window is gone or a navigation to the start address could not be
// handed over. A window that is alive but has not committed a page yet counts as there.
bool check_signed_out_elsewhere(const fw::Window& window, const std::string& start_url, const std::string& dir,
                                std::atomic<std::int64_t>& last_signed_out_at);
bool check_signed_out_elsewhere(const fw::Window& window, const std::string& start_url,
                                std::atomic<std::int64_t>& last_signed_out_at);

// Checks every `period` until a check gives false.
void signout_watch_loop(fw::Window window, std::string start_url, std::chrono::milliseconds period,
                        const SigninDirSource& dir, std::atomic<std::int64_t>& last_signed_out_at);
// Every 1.5 s, with the process's sign-in directory.
void signout_watch_loop(fw::Window window, std::string start_url, std::atomic<std::int64_t>& last_signed_out_at);

// Checks when the window gains the input focus; ignores every other event.
void signin_focus_hook(const fw::Window& window, const std::string& start_url, fw::WindowEvent event,
                       std::atomic<std::int64_t>& last_signed_out_at);

// The setup hook's part: the focus hook on `main` and one detached watcher thread, each
// with its own copy of the handle and of the start address. Fails only when the thread
// cannot be started.
Result<void> install_signout_watchers(const fw::Window& main, const std::string& start_url,
                                      std::atomic<std::int64_t>& last_signed_out_at);

}  // namespace orlim::signin
