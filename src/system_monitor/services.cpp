#include "system_monitor/services.hpp"

#include "base/json_text.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace orlim::sysmon {
namespace {

// The fields after the fourth, joined by single spaces, without a list of them.
std::string description_of(std::string_view rest) {
  std::string out;
  rest = trim_ws(rest);
  for (size_t i = 0; i < rest.size();) {
    const size_t n = white_space_len_at(rest, i);
    if (n == 0) {
      out += rest[i++];
      continue;
    }
    out += ' ';
    i += n;
    while (i < rest.size() && white_space_len_at(rest, i) > 0) i += white_space_len_at(rest, i);
  }
  return out;
}

}  // namespace

fw::ReplyText service_records(std::string_view listing) {
  std::string out = "{\"services\":[";
  size_t kept = 0;
  for_each_line(listing, [&](std::string_view line) {
    const auto f = split_ws(line, 4);
    if (f.size() < 4) return true;
    if (kept++ > 0) out += ',';
    const size_t rest = static_cast<size_t>(f[3].data() + f[3].size() - line.data());
    out += "{\"DisplayName\":";
    append_json_string(out, description_of(line.substr(rest)));
    out += ",\"Name\":";
    append_json_string(out, f[0]);
    out += ",\"StartType\":";
    append_json_string(out, f[1]);
    out += ",\"Status\":";
    append_json_string(out, std::string(f[2]) + "/" + std::string(f[3]));
    out += '}';
    return kept < kMaxServices;
  });
  out += "]}";
  return fw::ReplyText::of_value(std::move(out));
}

fw::ReplyText list_services(const std::optional<std::string>& path_env) {
  const std::string out = utf8_lossy(listing_output(
      {.argv = {"systemctl", "list-units", "--type=service", "--all", "--no-legend", "--plain", "--no-pager"},
       .path_env = path_env}));
  return service_records(out);
}

}  // namespace orlim::sysmon
