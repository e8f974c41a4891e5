/*
 * Offers speech as three commands that check for an engine, speak a text and stop speaking. Each
 * handler passes no search path, so lookups use the process's own PATH.
 */
#include "speech/speech_commands.hpp"

#include <memory>

#include "commands/frame.hpp"
#include "speech/tts.hpp"

namespace orlim {

using namespace commands;

constexpr FamilyFacts kFacts{.name = "tts"};

Family speech_family(ShellContext& shell) {
  // The probe's answer is kept for the life of the table; only the GTK thread reads it.
  auto cache = std::make_shared<TtsCache>();
  // The availability handler captures the shared pointer by value, which keeps the cache alive
  // after this function returns.
  return Family{
      kFacts,
      {
          command(shell, "tts_available", Runs::Now, args(), no_gate,
                  [cache](const Call&) -> Result<json> { return json(tts_available(*cache, std::nullopt)); }),
          command(shell, "tts_speak", Runs::Now, args(text("text"), optional_text("lang"), optional_f32("rate")),
                  no_gate,
                  [](const Call&, std::string text, std::optional<std::string> lang, std::optional<float> rate) {
                    return as_reply(tts_speak(text, lang, rate, std::nullopt));
                  }),
          command(shell, "tts_stop", Runs::Now, args(), no_gate,
                  [](const Call&) -> Result<json> {
                    // Stopping reports no outcome, so the reply is null even when no engine was
                    // found.
                    tts_stop(std::nullopt);
                    return json(nullptr);
                  }),
      },
      nullptr,
  };
}

}  // namespace orlim
