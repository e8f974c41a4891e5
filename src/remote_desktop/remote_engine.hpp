// The remote-desktop engine: an outside program installed apart from the shell. We find
// it, run it with fixed arguments and read the JSON line it prints.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/process.hpp"
#include "base/result.hpp"

namespace orlim::rd {

// Where the engine may live, in the order tried. The first entry, beside the running
// program, is present only when its path is known.
std::vector<std::string> remote_engine_candidates(const std::optional<std::string>& executable);

// The first candidate that is a regular file, links followed. Looked up at every call.
std::optional<std::string> find_engine(const std::vector<std::string>& candidates);

// The engine's canonical path when every entry on it, the file and each folder above, is
// owned by root or `uid` and writable by neither group nor other (a sticky folder may be,
// as the entries below it are checked in turn). Anything else could be swapped by another
// account before pkexec runs it as root.
std::optional<std::string> trusted_engine_path(const std::string& engine, uid_t uid);

struct EngineOutput {
  ExitStatus status;
  std::string text;  // stdout, decoded lossily and trimmed
};

// What the engine's info may print: one line of JSON and perhaps a banner. Past it the
// engine is ended and the text before the cap is read by the usual rules.
inline constexpr size_t kEngineInfoCap = size_t{64} << 10;

// Runs the engine with one argument, stdin empty, APPDIR set to the engine's folder in
// its environment only, keeping its output as `caps` says. A start failure answers the
// system's error text.
Result<EngineOutput> run_engine_capture(const std::string& engine, const std::string& argument,
                                        const CaptureCaps& caps);

// The engine's "--orlim-info" output turned into the answer object: its first object line
// with "installed" forced true and "id" nulled unless "service" is true.
nlohmann::json parse_engine_info(std::string_view output);

// "{program} failed (exit status N)" or "(signal N)"; none for a clean exit.
std::optional<std::string> failure_text(std::string_view program, const ExitStatus& status);

}  // namespace orlim::rd
