#include "framework/args.hpp"
#include "main/commands.hpp"
#include "main/tts.hpp"

namespace orlim::cmd {

void tts_available(Invocation&& inv) {
  fw::reply_bool_result(inv.responder, orlim::tts_available(process_tts_cache(), std::nullopt));
}

void tts_speak(Invocation&& inv) {
  auto text = fw::read_text_arg(inv, "text");
  if (!fw::take_or_answer(text, inv)) return;
  auto lang = fw::read_optional_text_arg(inv, "lang");
  if (!fw::take_or_answer(lang, inv)) return;
  auto rate = fw::read_optional_f32_arg(inv, "rate");
  if (!fw::take_or_answer(rate, inv)) return;
  fw::reply_unit_result(inv.responder, orlim::tts_speak(*text, *lang, *rate, std::nullopt));
}

void tts_stop(Invocation&& inv) {
  orlim::tts_stop(std::nullopt);
  fw::reply_unit_result(inv.responder, Result<void>());
}

}  // namespace orlim::cmd
