/*
 * Runs ss and ufw as child programs and turns what they print into JSON. The two listing commands
 * hand the output to each_line_with, which picks lines by a keyword and passes them to a callback
 * that builds one record each; the rule change looks only at how ufw ended. Every command runs
 * inside state.locked although none uses the contents, so the lock is held until the program is
 * done.
 */
#include "security_suite/network_firewall.hpp"

#include <vector>

#include "base/process.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace orlim::security {

using nlohmann::json;

namespace {

// Calls keep(line) for each line, decoded, that holds `word`, up to kMaxListed of them.
// Only those lines are decoded: a line feed never belongs to a broken sequence, so each
// line reads as it would from the whole text decoded at once.
template <class Keep>
void each_line_with(std::string_view out, std::string_view word, Keep keep) {
  // Counts kept lines only, so lines without the word do not use up the limit.
  size_t listed = 0;
  while (!out.empty() && listed < kMaxListed) {
    const size_t lf = out.find('\n');
    std::string_view line = out.substr(0, lf);
    // The last line may lack a line feed. lf is then npos, and lf + 1 would wrap to 0, remove
    // nothing and read the same line again.
    out.remove_prefix(lf == std::string_view::npos ? out.size() : lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find(word) == std::string_view::npos) continue;
    keep(utf8_lossy(line));
    ++listed;
  }
}

// An index past the end gives an empty string: a connection printed without its process column
// splits into six fields, so index 6 is absent. The result is a copy, since the views point into
// the line.
std::string field(const std::vector<std::string_view>& fields, size_t index) {
  return index < fields.size() ? std::string(fields[index]) : std::string();
}

}  // namespace

Result<json> net_inspect(SecurityState& state, const std::optional<std::string>& path_env) {
  return state.locked([&](SecurityContents&) -> Result<json> {
    const std::string out = listing_output({.argv = {"ss", "-tunp"}, .path_env = path_env});
    json connections = json::array();
    each_line_with(out, "ESTAB", [&](const std::string& line) {
      const auto fields = split_ws(line);
      // The columns are Netid, State, Recv-Q, Send-Q, local, peer and process, at indexes 0 to 6.
      // The pid value is the whole process column, not a bare number.
      connections.push_back(json{{"local", field(fields, 4)}, {"pid", field(fields, 6)}, {"remote", field(fields, 5)}});
    });
    return json{{"connections", std::move(connections)}, {"engine", "ss"}};
  });
}

Result<json> fw_rules(SecurityState& state, const std::optional<std::string>& path_env) {
  return state.locked([&](SecurityContents&) -> Result<json> {
    const std::string out = listing_output({.argv = {"ufw", "status", "verbose"}, .path_env = path_env});
    json rules = json::array();
    each_line_with(out, "ALLOW", [&](const std::string& line) { rules.push_back(json{{"rule", std::string(trim_ws(line))}}); });
    return json{{"engine", "ufw"}, {"rules", std::move(rules)}};
  });
}

Result<json> fw_set_rule(SecurityState& state, const std::string& name, const std::string& action,
                         std::optional<uint16_t> port, const std::optional<std::string>& path_env) {
  return state.locked([&](SecurityContents&) -> Result<json> {
    const std::string verb = action == "allow" ? "allow" : "deny";
    // "ufw allow" or "ufw deny" alone is no rule at all.
    if (!port) return err("fw_set_rule: no port");
    auto run = run_and_wait(Command{
        .argv = {"ufw", verb, "from", "any", "to", "any", "port", std::to_string(*port)},
        .in = Stdio::Null,
        .out = Stdio::Null,
        .err = Stdio::Null,
        .path_env = path_env,
    });
    if (!run) return std::move(run).take_error();
    // A program ended by a signal has no exit status to report, so the signal is looked at first.
    if (run->signal) return err("ufw failed (signal " + std::to_string(*run->signal) + ")");
    if (!run->success()) return err("ufw failed (exit status " + std::to_string(run->code.value_or(-1)) + ")");
    return json{{"action", verb}, {"engine", "ufw"}, {"set", name}};
  });
}

}  // namespace orlim::security
