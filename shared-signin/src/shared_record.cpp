/*
 * Builds, checks, writes and parses the shared record. Both ways to obtain one, from separate
 * values or from JSON text, apply the same id and token rules, and a refusal is a plain nullopt
 * without a reason. Parsing runs a bounded JSON read that also watches for repeated keys, then
 * passes the fields of either the object or the array form to one common check. No state is kept
 * between calls.
 */
#include "shared-signin/src/shared_record.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "base/bounded_json.hpp"
#include "shared-signin/src/signin_dir.hpp"

namespace orlim::signin {
namespace {

// Fixed ranges do not depend on the locale, as std::isalnum would, and they exclude bytes above
// 0x7F.
bool is_ascii_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The length test also rules out the empty string, which the character test accepts.
bool refresh_token_valid(std::string_view token) {
  return token.size() >= 16 && token.size() <= 4096 && refresh_token_chars_valid(token);
}

std::optional<std::uint8_t> read_version(const nlohmann::json& value) {
  // Only an integer token: 1.0 and 1e0 parse as floats and are refused.
  if (!value.is_number_unsigned()) return std::nullopt;
  const auto n = value.get<std::uint64_t>();
  // Must come before the cast: 257 would narrow to 1 and pass as a supported version.
  if (n > 255) return std::nullopt;
  return static_cast<std::uint8_t>(n);
}

// The library holds parsed non-negative integers as unsigned and negative ones as signed, and
// is_number_integer is true for both. Hence the two branches; floats, strings and null match
// neither.
std::optional<std::int64_t> read_updated_at(const nlohmann::json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    // 9223372036854775808, one above the maximum, is refused here instead of turning negative in
    // the cast.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  return std::nullopt;
}

// A null updated_at pointer means the member is absent and leaves 0; a member that is present but
// unusable refuses the whole record.
std::optional<SharedRecord> record_from_fields(const nlohmann::json& v, const nlohmann::json& user_id,
                                               const nlohmann::json& refresh_token, const nlohmann::json* updated_at) {
  SharedRecord record;
  const auto version = read_version(v);
  // get<std::string>() throws on another JSON type, so the types are tested first.
  if (!version || !user_id.is_string() || !refresh_token.is_string()) return std::nullopt;
  record.v = *version;
  record.user_id = user_id.get<std::string>();
  record.refresh_token = refresh_token.get<std::string>();
  if (updated_at != nullptr) {
    const auto at = read_updated_at(*updated_at);
    if (!at) return std::nullopt;
    record.updated_at = *at;
  }
  if (record.v != 1 || !user_id_valid(record.user_id) || !refresh_token_valid(record.refresh_token)) {
    return std::nullopt;
  }
  return record;
}

}  // namespace

bool user_id_valid(std::string_view user_id) {
  if (user_id.empty() || user_id.size() > 64) return false;
  for (const char ch : user_id) {
    const auto c = static_cast<unsigned char>(ch);
    if (!is_ascii_alnum(c) && c != '_' && c != '-') return false;
  }
  return true;
}

bool refresh_token_chars_valid(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_ascii_alnum(c)) continue;
    switch (c) {
      case '+': case '-': case '.': case '/': case '=': case '_': case '~': continue;
      default: return false;
    }
  }
  return true;
}

std::optional<SharedRecord> new_shared_record(std::string_view user_id, std::string_view refresh_token,
                                              std::int64_t now_ms) {
  if (!user_id_valid(user_id) || !refresh_token_valid(refresh_token)) return std::nullopt;
  return SharedRecord{1, std::string(user_id), std::string(refresh_token), now_ms};
}

std::optional<SharedRecord> new_shared_record(std::string_view user_id, std::string_view refresh_token) {
  return new_shared_record(user_id, refresh_token, unix_time_ms());
}

// ordered_json keeps insertion order, where the default json type would sort the keys.
std::string shared_record_to_json(const SharedRecord& record) {
  nlohmann::ordered_json text;
  text["v"] = record.v;
  text["user_id"] = record.user_id;
  text["refresh_token"] = record.refresh_token;
  text["updated_at"] = record.updated_at;
  return text.dump();
}

std::optional<SharedRecord> parse_shared_record(std::string_view text) {
  // The parser would skip a leading byte-order mark; only JSON white space may stand there.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // The parser keeps the last of repeated keys, so repeats are caught while parsing,
  // on the unescaped key.
  bool repeated = false;
  unsigned seen = 0;
  // Depth 1 is the outer object, so a "v" nested in an extra member does not count. Bit i of seen
  // stands for kKeys[i]: a first "v" sets bit 0, a second finds it set. Unknown keys may repeat.
  const auto watch = [&](size_t depth, const std::string& key) {
    if (depth != 1) return;
    static const char* const kKeys[] = {"v", "user_id", "refresh_token", "updated_at"};
    for (unsigned i = 0; i < 4; ++i) {
      if (key == kKeys[i]) {
        if (seen & (1u << i)) repeated = true;
        seen |= 1u << i;
      }
    }
  };
  const BoundedJson read = read_bounded_json(text, {.on_key = watch});
  if (!read.ok() || repeated) return std::nullopt;
  const nlohmann::json& value = read.value;
  if (value.is_object()) {
    const auto v = value.find("v");
    const auto user_id = value.find("user_id");
    const auto refresh_token = value.find("refresh_token");
    const auto updated_at = value.find("updated_at");
    if (v == value.end() || user_id == value.end() || refresh_token == value.end()) return std::nullopt;
    return record_from_fields(*v, *user_id, *refresh_token, updated_at == value.end() ? nullptr : &*updated_at);
  }
  if (value.is_array()) {
    // The size is settled before indexing, because operator[] on a const array does no bounds
    // check.
    if (value.size() != 3 && value.size() != 4) return std::nullopt;
    return record_from_fields(value[0], value[1], value[2], value.size() == 4 ? &value[3] : nullptr);
  }
  return std::nullopt;
}

}  // namespace orlim::signin
