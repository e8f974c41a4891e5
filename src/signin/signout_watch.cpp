/*
 * Compares the shared signed-out marker with the newest one this process has acted on, and resets
 * the window when the marker is newer. Two triggers run the same check: a detached thread that
 * polls, and a hook for the window gaining focus. They share the atomic passed in by the caller,
 * so a marker handled by one is old news to the other's next check.
 */
#include "signin/signout_watch.hpp"

#include <thread>

#include "base/threads.hpp"
#include "base/url.hpp"
#include "shared-signin/src/signin_dir.hpp"
#include "shared-signin/src/signin_start.hpp"

namespace orlim::signin {

bool check_signed_out_elsewhere(const fw::Window& window, const std::string& start_url, const std::string& dir,
                                std::atomic<std::int64_t>& last_signed_out_at) {
  if (!window) return false;
  const std::int64_t marker = read_signed_out_at(dir);
  if (marker > last_signed_out_at.load()) {
    // Raised before the reset, so a later check of the same marker does nothing. With 500 stored,
    // a marker of 501 resets once; 500 or 400 never does.
    last_signed_out_at.exchange(marker);
    signin_log("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
    (void)window->clear_website_data();
    // The framework starts this load only once the clear has finished.
    if (auto url = parse_url(start_url)) return window->navigate(url->href());
  }
  // Also reached after a clear whose start address did not parse: there is no reload, and the
  // watch goes on while the window lives.
  return window->is_alive();
}

bool check_signed_out_elsewhere(const fw::Window& window, const std::string& start_url,
                                std::atomic<std::int64_t>& last_signed_out_at) {
  return check_signed_out_elsewhere(window, start_url, shared_signin_dir(), last_signed_out_at);
}

void signout_watch_loop(fw::Window window, std::string start_url, std::chrono::milliseconds period,
                        const SigninDirSource& dir, std::atomic<std::int64_t>& last_signed_out_at) {
  // Sleeping first puts the first check one full period after the start. The directory is asked
  // for again in each round.
  do {
    std::this_thread::sleep_for(period);
  } while (check_signed_out_elsewhere(window, start_url, dir(), last_signed_out_at));
}

void signout_watch_loop(fw::Window window, std::string start_url, std::atomic<std::int64_t>& last_signed_out_at) {
  signout_watch_loop(std::move(window), std::move(start_url), std::chrono::milliseconds(1500), shared_signin_dir,
                     last_signed_out_at);
}

void signin_focus_hook(const fw::Window& window, const std::string& start_url, fw::WindowEvent event,
                       std::atomic<std::int64_t>& last_signed_out_at) {
  // The result is dropped because there is no loop here to end.
  if (event == fw::WindowEvent::FocusGained) (void)check_signed_out_elsewhere(window, start_url, last_signed_out_at);
}

// Both the hook and the detached thread keep a reference to last_signed_out_at, so it must outlive
// them.
Result<void> install_signout_watchers(const fw::Window& main, const std::string& start_url,
                                      std::atomic<std::int64_t>& last_signed_out_at) {
  // The hook holds a handle of its own window; the framework drops listeners when the
  // window is destroyed, which ends that cycle.
  (void)main->on_event([main, start_url, &last_signed_out_at](fw::WindowEvent event) {
    signin_focus_hook(main, start_url, event, last_signed_out_at);
  });
  auto started = start_detached_thread([main, start_url, &last_signed_out_at]() mutable {
    signout_watch_loop(std::move(main), std::move(start_url), last_signed_out_at);
  });
  // The focus hook is already registered when this error is returned.
  if (!started) return Error{"cannot start the signed-out watcher thread: " + started.error()};
  return {};
}

}  // namespace orlim::signin
