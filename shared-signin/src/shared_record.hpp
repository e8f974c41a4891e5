// The shared sign-in record: user id and refresh token, as JSON text in the secret store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orlim::signin {

struct SharedRecord {
  std::uint8_t v = 1;
  std::string user_id;
  std::string refresh_token;
  std::int64_t updated_at = 0;
};

bool user_id_valid(std::string_view user_id);
bool refresh_token_chars_valid(std::string_view text);

// nullopt when a rule fails; updated_at is now_ms.
std::optional<SharedRecord> new_shared_record(std::string_view user_id, std::string_view refresh_token,
                                              std::int64_t now_ms);
std::optional<SharedRecord> new_shared_record(std::string_view user_id, std::string_view refresh_token);

// {"v":1,"user_id":"…","refresh_token":"…","updated_at":N}
std::string shared_record_to_json(const SharedRecord& record);

// The lenient reader: object or array form; nullopt when it does not parse or validate.
std::optional<SharedRecord> parse_shared_record(std::string_view text);

}  // namespace orlim::signin
