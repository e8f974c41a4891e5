// The sign-in commands' frames: calling window, named argument, own-page check. The
// sign-in work itself is not in this build yet, so a call that passes the frame says so.
#include <utility>

#include "framework/args.hpp"
#include "main/commands.hpp"
#include "main/gates.hpp"

namespace orlim::cmd {

namespace {

constexpr const char* kNotInThisBuild = "not available in this build";

// The calling window (then `key`, when given) and the own-page check, in that order.
Result<void> own_page_frame(const Invocation& inv, const char* key) {
  auto window = fw::read_calling_window(inv);
  if (!window) return std::move(window).take_error();
  if (key) {
    auto arg = fw::read_text_arg(inv, key);
    if (!arg) return std::move(arg).take_error();
  }
  if (!is_own_page(*window)) return Error{"no"};
  return {};
}

void answer_frame(Invocation&& inv, const char* key) {
  Invocation call = std::move(inv);
  auto frame = own_page_frame(call, key);
  fw::reply_bool_result(call.responder, frame ? Result<bool>(Error{kNotInThisBuild})
                                              : Result<bool>(std::move(frame).take_error()));
}

}  // namespace

void orlim_signin_state(Invocation&& inv) {
  Invocation call = std::move(inv);
  auto frame = own_page_frame(call, nullptr);
  if (!frame) {
    fw::reply_json_result(call.responder, std::move(frame).take_error());
    return;
  }
  fw::reply_json_result(call.responder, fw::json{{"signed_in", false}});
}

void orlim_signin_share(Invocation&& inv) { answer_frame(std::move(inv), "ticket"); }
void orlim_signin_mint(Invocation&& inv) { answer_frame(std::move(inv), "access"); }
void orlim_signin_forget(Invocation&& inv) {
  Invocation call = std::move(inv);
  fw::reply_bool_result(call.responder, Error{kNotInThisBuild});
}
void orlim_signin_forget_here(Invocation&& inv) { answer_frame(std::move(inv), nullptr); }

}  // namespace orlim::cmd
