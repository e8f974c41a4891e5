/*
 * Forms the signature mirror's address and asks curl for its HTTP status, throwing the body away.
 */
#include "security_suite/signature_update.hpp"

#include "base/process.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace orlim::security {

using nlohmann::json;

std::string signature_mirror_url(const std::string& platform_host) { return "https://" + platform_host + "/clamav"; }

Result<json> av_update(SecurityState& state, const std::string& mirror_url,
                       const std::optional<std::string>& path_env) {
  // The contents go unused, but the lock is held for the whole probe, so other users of the state
  // may wait up to curl's 5 seconds.
  return state.locked([&](SecurityContents&) -> Result<json> {
    auto run = run_capture(Command{
        .argv = {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "5", mirror_url},
        .in = Stdio::Null,
        .path_env = path_env,
    }, {.out = kStatusLineCap});
    // A failed run and any other status, such as 301, both mean offline, never an error.
    const bool online = run && trim_ws(utf8_lossy(run->out)) == "200";
    return json{{"message", online ? "signatures updated" : "offline \u2014 last signatures kept"},
                {"mirror", mirror_url},
                {"online", online}};
  });
}

}  // namespace orlim::security
