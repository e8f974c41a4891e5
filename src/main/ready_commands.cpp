/*
 * Marks the page as ready only when the calling window shows the application's own page; a call
 * whose window cannot be read ends before that check is reached.
 */
#include "framework/args.hpp"
#include "main/commands.hpp"
#include "main/gates.hpp"
#include "main/splash_watcher.hpp"
#include "main/window_commands.hpp"

namespace orlim {

Result<void> app_ready(const fw::Window& window) {
  if (!is_own_page(window)) return Error{"ready: not the application's own page"};
  PAGE_READY.exchange(true);
  return {};
}

}  // namespace orlim

namespace orlim::cmd {

void orlim_app_ready(Invocation&& inv) {
  auto window = fw::read_calling_window(inv);
  if (!fw::take_or_answer(window, inv)) return;
  fw::reply_unit_result(inv.responder, app_ready(*window));
}

}  // namespace orlim::cmd
