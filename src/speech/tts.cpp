/*
 * Speaks text by running the speech client as a child process. Speaking looks up the engine,
 * prepares the text, stops current speech and then starts a detached run, in that order. Lookup
 * and stop are waited for; the speech itself is not. Only the availability answer is cached, so
 * speaking and stopping look the engine up each time.
 */
#include "speech/tts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/process.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace orlim {

namespace {

constexpr size_t kMaxSpokenScalars = 400;

// Waits for the stop to end, so it cannot overtake and cancel the speech started after it.
void stop_speech(const std::string& engine, const SearchPath& path_env) {
  Command stop;
  stop.argv = {engine, "-C"};
  stop.in = Stdio::Inherit;
  stop.path_env = path_env;
  (void)run_and_wait(stop);  // its outcome does not matter
}

}  // namespace

std::optional<std::string> probe_tts_engine(const SearchPath& path_env) {
  Command which;
  which.argv = {"which", kTtsEngine};
  which.in = Stdio::Inherit;
  which.out = Stdio::Null;
  which.err = Stdio::Null;
  which.path_env = path_env;
  auto status = run_and_wait(which);
  if (status && status->success()) return std::string(kTtsEngine);
  return std::nullopt;
}

bool tts_available(TtsCache& cache, const SearchPath& path_env) {
  // A negative answer is kept as well: an engine installed later is not noticed through this
  // cache.
  if (!cache.probed) {
    cache.available = probe_tts_engine(path_env).has_value();
    cache.probed = true;
  }
  return cache.available;
}

// Maps 1.0 to "0", 0.5 to "-50" and 3.0, limited to 2.0, to "100". The lowest result is "-90",
// from 0.1.
std::string tts_rate_value(std::optional<float> rate) {
  float r = std::clamp(rate.value_or(1.0f), 0.1f, 2.0f);
  float scaled = std::round((r - 1.0f) * 100.0f);
  int32_t value;
  // True only for NaN, which passes through the clamp unchanged; it becomes the normal rate 0.
  if (!(scaled == scaled)) {
    value = 0;
  } else if (scaled >= 2147483648.0f) {
    value = INT32_MAX;
  } else if (scaled <= -2147483648.0f) {
    value = INT32_MIN;
  } else {
    value = static_cast<int32_t>(scaled);
  }
  return std::to_string(std::clamp<int32_t>(value, -100, 100));
}

// "en_US" gives "en", "fa" stays whole and "-x" gives an empty string.
std::string tts_lang_value(const std::string& lang) { return lang.substr(0, lang.find_first_of("-_")); }

std::vector<std::string> tts_speak_args(const std::string& spoken, const std::optional<std::string>& lang,
                                        std::optional<float> rate) {
  std::vector<std::string> args = {"-r", tts_rate_value(rate)};
  if (lang) {
    args.push_back("-l");
    args.push_back(tts_lang_value(*lang));
  }
  args.push_back("--");  // a text that starts with "-" is never an option
  args.push_back(spoken);
  return args;
}

Result<void> tts_speak(const std::string& text, const std::optional<std::string>& lang, std::optional<float> rate,
                       const SearchPath& path_env) {
  auto engine = probe_tts_engine(path_env);
  if (!engine) return err(kNoTtsBackendText);

  // An argument cannot carry NUL; a space keeps the words apart.
  std::string clean = text;
  std::replace(clean.begin(), clean.end(), '\0', ' ');
  std::string spoken = utf8_prefix_scalars(clean, kMaxSpokenScalars);
  // Tested after the cut, so 400 spaces followed by words count as blank. Returning before the
  // stop lets current speech go on.
  if (trim_ws(spoken).empty()) return {};

  stop_speech(*engine, path_env);

  Command speak;
  speak.argv = {*engine};
  for (auto& a : tts_speak_args(spoken, lang, rate)) speak.argv.push_back(std::move(a));
  speak.in = Stdio::Inherit;
  speak.out = Stdio::Null;
  speak.err = Stdio::Null;
  speak.path_env = path_env;
  auto started = spawn_detached(speak);
  if (!started) return std::move(started).take_error();
  return {};
}

void tts_stop(const SearchPath& path_env) {
  if (auto engine = probe_tts_engine(path_env)) stop_speech(*engine, path_env);
}

}  // namespace orlim
