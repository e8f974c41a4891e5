// Speech through the desktop speech dispatcher's command-line client.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace orlim {

inline constexpr const char* kTtsEngine = "spd-say";
inline constexpr const char* kNoTtsBackendText = "no tts backend";

// `path_env` replaces PATH for the lookups (tests); none means the process's own.
using SearchPath = std::optional<std::string>;

// "spd-say" when `which spd-say` ends with status 0, else nothing. Waits for it.
std::optional<std::string> probe_tts_engine(const SearchPath& path_env);

// The first probe's answer, kept for the life of the cache.
struct TtsCache {
  bool probed = false;
  bool available = false;
};
bool tts_available(TtsCache& cache, const SearchPath& path_env);

// "-r" value: rate limited to 0.1..2.0, (rate - 1) * 100 rounded, all in single precision.
std::string tts_rate_value(std::optional<float> rate);
// lang up to its first "-" or "_".
std::string tts_lang_value(const std::string& lang);
// The arguments after the program name, for a text already cut.
std::vector<std::string> tts_speak_args(const std::string& spoken, const std::optional<std::string>& lang,
                                        std::optional<float> rate);

// Stops current speech and starts speaking `text` without waiting. A blank text starts
// nothing; no engine answers "no tts backend"; a failed start the system's error text.
Result<void> tts_speak(const std::string& text, const std::optional<std::string>& lang, std::optional<float> rate,
                       const SearchPath& path_env);
void tts_stop(const SearchPath& path_env);

}  // namespace orlim
