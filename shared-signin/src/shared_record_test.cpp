/*
 * Checks the record rules, the exact written text, the lenient reader and the sign-in switch
 * without needing a keyring. Most cases sit in tables whose name column is printed on failure, so
 * a new case is usually one more row. Rows tend to come in pairs on either side of a limit, which
 * makes a shifted bound show up as a single named failure. Fixed times are passed in, so the
 * results do not depend on the clock.
 */
#include "shared-signin/src/shared_record.hpp"

#include <gtest/gtest.h>

#include "shared-signin/src/signin_config.hpp"

namespace orlim::signin {
namespace {

const std::string kToken = "LEAKMARK-token-0123456789";  // 25 permitted bytes

// Rows vary either the id or the token and keep the other valid, so a refusal points to one rule.
// Lengths are in bytes: 64 against 65 for the id, 15 against 16 and 4096 against 4097 for the
// token. The non-ASCII letter is two bytes in UTF-8, both outside the permitted set.
TEST(SharedRecord, Validation) {
  const struct {
    const char* name;
    std::string user_id;
    std::string token;
    bool ok;
  } cases[] = {
      {"user id of 64 bytes", std::string(64, 'a'), kToken, true},
      {"user id of 65 bytes", std::string(65, 'a'), kToken, false},
      {"empty user id", "", kToken, false},
      {"user id with underscore and minus", "A_b-9", kToken, true},
      {"user id with a full stop", "a.b", kToken, false},
      {"user id with a space", "a b", kToken, false},
      {"user id with a non-ASCII letter", "\xC3\xA9", kToken, false},
      {"token of 15 bytes", "u", std::string(15, 'x'), false},
      {"token of 16 bytes", "u", std::string(16, 'x'), true},
      {"token of 4096 bytes", "u", std::string(4096, 'x'), true},
      {"token of 4097 bytes", "u", std::string(4097, 'x'), false},
      {"token with a space", "u", "LEAKMARK-token 0123456789", false},
      {"token with a quote", "u", "LEAKMARK-token\"0123456789", false},
      {"token with a colon", "u", "LEAKMARK-token:0123456789", false},
      {"token of punctuation and digits", "u", "+-./=_~0123456789+-./=_~", true},
      {"token with a byte above 0x7f", "u", "LEAKMARK-token-\xC3\xA9-0123456", false},
  };
  for (const auto& c : cases) {
    // 77 has no meaning of its own; it must come back unchanged in updated_at.
    const auto record = new_shared_record(c.user_id, c.token, 77);
    EXPECT_EQ(record.has_value(), c.ok) << c.name;
    // Refused rows have no record to look into, and their check is already done above.
    if (record) {
      EXPECT_EQ(record->v, 1) << c.name;
      EXPECT_EQ(record->user_id, c.user_id);
      EXPECT_EQ(record->refresh_token, c.token);
      EXPECT_EQ(record->updated_at, 77);
    }
  }
  // The character rule alone accepts empty text; the minimum of 16 bytes is enforced separately
  // when a record is built or parsed.
  EXPECT_TRUE(refresh_token_chars_valid(""));
}

// Comparing whole strings fixes member order and the absence of white space as well as the values.
// Negative and zero times are included because the time is not range-checked, and 0 is written out
// rather than left off.
TEST(SharedRecord, WriterKeepsDeclaredOrder) {
  const struct {
    std::int64_t updated_at;
    const char* want;
  } cases[] = {
      {1700000000123, R"({"v":1,"user_id":"u-1","refresh_token":"LEAKMARK-token-0123456789","updated_at":1700000000123})"},
      {-5, R"({"v":1,"user_id":"u-1","refresh_token":"LEAKMARK-token-0123456789","updated_at":-5})"},
      {0, R"({"v":1,"user_id":"u-1","refresh_token":"LEAKMARK-token-0123456789","updated_at":0})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shared_record_to_json(*new_shared_record("u-1", kToken, c.updated_at)), c.want);
  }
}

TEST(SharedRecord, LenientReader) {
  // Holds the token with its JSON quotes, so it can be spliced into objects and arrays alike, or
  // stand alone as a bare string.
  const std::string t = "\"" + kToken + "\"";
  const struct {
    const char* name;
    std::string text;
    bool ok;
    // Compared for accepted rows only. There, 0 means the text had no time; in refused rows it is
    // a filler.
    std::int64_t updated_at;
  } cases[] = {
      {"written form", R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":42})", true, 42},
      {"members in another order", R"({"updated_at":-7,"refresh_token":)" + t + R"(,"user_id":"u","v":1})", true, -7},
      {"no updated_at", R"({"v":1,"user_id":"u","refresh_token":)" + t + "}", true, 0},
      {"v written as 2", R"({"v":2,"user_id":"u","refresh_token":)" + t + "}", false, 0},
      {"v written as 1.0", R"({"v":1.0,"user_id":"u","refresh_token":)" + t + "}", false, 0},
      {"v written as 1e0", R"({"v":1e0,"user_id":"u","refresh_token":)" + t + "}", false, 0},
      {"v written as \"1\"", R"({"v":"1","user_id":"u","refresh_token":)" + t + "}", false, 0},
      {"v written as 256", R"({"v":256,"user_id":"u","refresh_token":)" + t + "}", false, 0},
      {"v missing", R"({"user_id":"u","refresh_token":)" + t + "}", false, 0},
      {"v twice", R"({"v":1,"v":1,"user_id":"u","refresh_token":)" + t + "}", false, 0},
      {"v twice, once escaped", R"({"v":1,"\u0076":1,"user_id":"u","refresh_token":)" + t + "}", false, 0},
      {"user_id twice", R"({"v":1,"user_id":"u","user_id":"w","refresh_token":)" + t + "}", false, 0},
      {"escaped user id", R"({"v":1,"user_id":"\u0075","refresh_token":)" + t + "}", true, 0},
      {"escape decoding to a bad char", R"({"v":1,"user_id":"a\u002eb","refresh_token":)" + t + "}", false, 0},
      {"extra member holding an array", R"({"v":1,"user_id":"u","x":[1,{"v":2}],"refresh_token":)" + t + "}", true, 0},
      {"repeated unknown members", R"({"x":1,"x":2,"v":1,"user_id":"u","refresh_token":)" + t + "}", true, 0},
      {"updated_at null", R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":null})", false, 0},
      {"updated_at fraction", R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":1.5})", false, 0},
      {"updated_at INT64_MAX", R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":9223372036854775807})", true, INT64_MAX},
      {"updated_at INT64_MIN", R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":-9223372036854775808})", true, INT64_MIN},
      {"updated_at above INT64_MAX", R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":9223372036854775808})", false, 0},
      {"array of three", "[1,\"u\"," + t + "]", true, 0},
      {"array of four", "[1,\"u\"," + t + ",9]", true, 9},
      {"array of two", "[1,\"u\"]", false, 0},
      {"array of five", "[1,\"u\"," + t + ",9,0]", false, 0},
      {"second closing brace", R"({"v":1,"user_id":"u","refresh_token":)" + t + "}}", false, 0},
      {"trailing line feeds", R"({"v":1,"user_id":"u","refresh_token":)" + t + "}\n\n", true, 0},
      {"surrounding white space", " \t\r\n{\"v\":1,\"user_id\":\"u\",\"refresh_token\":" + t + "} \r\n", true, 0},
      {"leading byte-order mark", "\xEF\xBB\xBF{\"v\":1,\"user_id\":\"u\",\"refresh_token\":" + t + "}", false, 0},
      {"a string", t, false, 0},
      {"null", "null", false, 0},
      {"a number", "1", false, 0},
      {"empty", "", false, 0},
      {"invalid token in record", R"({"v":1,"user_id":"u","refresh_token":"short"})", false, 0},
      {"extra member nested 999 levels",
       R"({"v":1,"user_id":"u","refresh_token":)" + t + ",\"x\":" + std::string(999, '[') + std::string(999, ']') + "}",
       true, 0},
      {"extra member nested 1000 levels",
       R"({"v":1,"user_id":"u","refresh_token":)" + t + ",\"x\":" + std::string(1000, '[') + std::string(1000, ']') + "}",
       false, 0},
      {"extra member nested 200,000 levels",
       R"({"v":1,"user_id":"u","refresh_token":)" + t + ",\"x\":" + std::string(200000, '[') + std::string(200000, ']') + "}",
       false, 0},
  };
  for (const auto& c : cases) {
    const auto record = parse_shared_record(c.text);
    EXPECT_EQ(record.has_value(), c.ok) << c.name;
    // Testing c.ok as well keeps a wrongly accepted row to one failure, without a further
    // comparison against the filler time.
    if (record && c.ok) {
      EXPECT_EQ(record->updated_at, c.updated_at) << c.name;
      EXPECT_EQ(record->refresh_token, kToken) << c.name;
    }
  }
}

// A time of -1 is written as a negative number and so returns through the signed branch of the
// reader, which the usual positive times do not use.
TEST(SharedRecord, WrittenTextReadsBack) {
  const auto record = *new_shared_record("user_9", kToken, -1);
  const auto back = parse_shared_record(shared_record_to_json(record));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->user_id, "user_9");
  EXPECT_EQ(back->updated_at, -1);
}

// White space around the value is ignored, so " 0 " and a 0 with a line feed still switch it off.
// Anything else leaves it on, including unset, empty, "00" and words such as "false"; a 0 followed
// by a stray byte is not a 0 either.
TEST(SharedSigninSwitch, OnlyZeroTurnsItOff) {
  const struct {
    const char* name;
    std::optional<std::string> value;
    bool enabled;
  } cases[] = {
      {"unset", std::nullopt, true},
      {"empty", std::string(), true},
      {"00", std::string("00"), true},
      {"false", std::string("false"), true},
      {"off", std::string("off"), true},
      {"0", std::string("0"), false},
      {"spaces around 0", std::string(" 0 "), false},
      {"0 and a line feed", std::string("0\n"), false},
      {"not UTF-8", std::string("0\xFF"), true},
  };
  for (const auto& c : cases) EXPECT_EQ(shared_signin_enabled_for(c.value), c.enabled) << c.name;
}

TEST(SharedSigninSwitch, EntryNames) {
  const auto [service, account] = keyring_entry_names();
  EXPECT_EQ(account, "shared");
  // The suffix is 15 characters long, so requiring more than 15 demands a non-empty part before
  // it.
  EXPECT_TRUE(service.size() > 15 && service.ends_with(".desktop.signin"));
}

}  // namespace
}  // namespace orlim::signin
