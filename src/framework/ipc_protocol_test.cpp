/*
 * Checks the message format in both directions, and with it event names, native listeners and
 * asset addresses. Reading is checked mostly by comparison: reference_parse reads a text with
 * nlohmann's parser alone, and expect_read_as_before requires the same result of
 * parse_ipc_message, for chosen texts and for random ones with bytes changed. Past the bounds on
 * depth and on the number of values the two readers differ on purpose, so those tests compare
 * refusal texts instead. Texts that the message keeps alive come from `owned`, and their payloads
 * need materialize before they can be compared whole.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "framework/asset_scheme.hpp"
#include "framework/events.hpp"
#include "framework/ipc_protocol.hpp"

namespace orlim::fw {
namespace {

// Has the form new_ipc_key gives, 32 lower-case hex digits. The offset 40 in the random test
// counts on this length.
const std::string kKey = "0123456789abcdef0123456789abcdef";

// The first row is the only one kept. It shows that the shape the other rows depart from is
// accepted, so a parser that dropped everything would fail here.
TEST(IpcProtocol, MessagesWithoutTheKeyOrMalformedAreDropped) {
  struct Row {
    const char* name;
    std::string text;
    bool kept;
  };
  std::vector<Row> rows = {
      {"our message", R"({"k":")" + kKey + R"(","o":"https://a.example","c":"tts_stop","p":{}})", true},
      {"no key", R"({"c":"tts_stop","p":{}})", false},
      {"other key", R"({"k":"0123456789abcdef0123456789abcdee","c":"tts_stop","p":{}})", false},
      {"key prefix only", R"({"k":"0123456789abcdef","c":"tts_stop","p":{}})", false},
      {"key not a string", R"({"k":1,"c":"tts_stop","p":{}})", false},
      {"no origin", R"({"k":")" + kKey + R"(","c":"x","p":{}})", false},
      {"no command", R"({"k":")" + kKey + R"(","o":"https://a.example","p":{}})", false},
      {"command not a string", R"({"k":")" + kKey + R"(","o":"https://a.example","c":5,"p":{}})", false},
      {"no payload", R"({"k":")" + kKey + R"(","o":"https://a.example","c":"x"})", false},
      {"not JSON", "{", false},
      {"not an object", R"(["k"])", false},
  };
  for (const auto& row : rows) EXPECT_EQ(parse_ipc_message(row.text, kKey).has_value(), row.kept) << row.name;
}

TEST(IpcProtocol, PayloadsAsThePageSentThem) {
  auto obj = parse_ipc_message(R"({"k":")" + kKey + R"(","o":"https://a.example","c":"a","p":{"text":"x"}})", kKey);
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->command, "a");
  EXPECT_FALSE(obj->payload.is_bytes);
  EXPECT_EQ(obj->payload.value, (json{{"text", "x"}}));

  // The arguments need not be an object; a list arrives as a list.
  auto list = parse_ipc_message(R"({"k":")" + kKey + R"(","o":"https://a.example","c":"a","p":[1]})", kKey);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->payload.value, json::array({1}));

  // A `b` member carries bytes as base64: `AQID` decodes to 1, 2, 3, and `/w==` to the single byte
  // 255.
  auto bytes = parse_ipc_message(R"({"k":")" + kKey + R"(","o":"https://a.example","c":"a","b":"AQID/w=="})", kKey);
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(bytes->payload.is_bytes);
  EXPECT_EQ(bytes->payload.bytes, (std::vector<uint8_t>{1, 2, 3, 255}));
}

// How the messages were read before the fast reader: nlohmann's parser alone. Every
// message must read the same through parse_ipc_message, padded as the page sends it or not.
std::optional<IpcMessage> reference_parse(std::string_view text, const std::string& key) {
  // With exceptions turned off, malformed text gives a discarded value. That is not an object
  // either, so the next line drops broken JSON and lists alike.
  json m = json::parse(text, nullptr, false);
  if (!m.is_object()) return std::nullopt;
  auto k = m.find("k");
  if (k == m.end() || !k->is_string() || k->get<std::string>() != key) return std::nullopt;
  auto o = m.find("o");
  if (o == m.end() || !o->is_string()) return std::nullopt;
  auto c = m.find("c");
  if (c == m.end() || !c->is_string()) return std::nullopt;
  IpcMessage out;
  out.origin = o->get<std::string>();
  out.command = c->get<std::string>();
  // `b` is looked for first, so a message with both members is a bytes call and its `p` is
  // ignored. A `b` that is not a string drops the message; it does not fall back to `p`.
  if (auto b = m.find("b"); b != m.end()) {
    if (!b->is_string()) return std::nullopt;
    out.payload.is_bytes = true;
    out.payload.value = nullptr;
    gsize len = 0;
    guchar* bytes = g_base64_decode(b->get_ref<const std::string&>().c_str(), &len);
    out.payload.bytes.assign(bytes, bytes + len);
    g_free(bytes);
  } else if (auto p = m.find("p"); p != m.end()) {
    out.payload.value = *p;
  } else {
    return std::nullopt;
  }
  return out;
}

// Equal values of equal JSON types all the way down (1, 1u and 1.0 are not the same here:
// the argument errors name the type).
bool same_json(const json& a, const json& b) {
  // nlohmann's own == treats 1 and 1.0 as equal, so the types are compared before any value.
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // Both objects keep their members sorted by name, so walking them in step pairs equal names.
    // The sizes were compared above, which keeps `ib` from running past its end.
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
      if (ia.key() != ib.key() || !same_json(*ia, *ib)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!same_json(a[i], b[i])) return false;
    }
    return true;
  }
  // -0.0 == 0.0 holds for doubles, so the sign bit is compared as well; otherwise a reader that
  // lost the minus would pass.
  if (a.is_number_float()) return std::signbit(a.get<double>()) == std::signbit(b.get<double>()) && a == b;
  return a == b;
}

void expect_read_as_before(const std::string& text) {
  // The reference reads the bare text only. Spaces after a JSON document change nothing in its
  // meaning, so the same result must hold for the padded copy too.
  auto want = reference_parse(text, kKey);
  for (const std::string& sent : {text, text + std::string(kIpcMessagePadding, ' ')}) {
    auto got = parse_ipc_message(sent, kKey);
    // An ASSERT in a helper leaves the helper, not the test that called it, so the caller goes on
    // with its next text.
    ASSERT_EQ(got.has_value(), want.has_value()) << testing::PrintToString(sent.substr(0, 300));
    // Both readers dropped the text, so there is no message to compare; the loop still goes on to
    // the padded copy.
    if (!want) continue;
    EXPECT_EQ(got->origin, want->origin);
    EXPECT_EQ(got->command, want->command);
    EXPECT_EQ(got->payload.is_bytes, want->payload.is_bytes);
    EXPECT_EQ(got->payload.bytes, want->payload.bytes);
    EXPECT_TRUE(same_json(got->payload.value, want->payload.value))
        << got->payload.value.dump() << " vs " << want->payload.value.dump() << " for " << text.substr(0, 300);
  }
}

// `rest` goes in unchecked, as the text of one or more members. Rows can therefore pass broken
// JSON, repeat `p`, or leave it out. The key, origin and command come first, so a reader that goes
// from front to back has met them before it reaches what the row is about.
std::string message_with(const std::string& rest) {
  return R"({"k":")" + kKey + R"(","o":"https://a.example","c":"cmd",)" + rest + "}";
}

TEST(IpcProtocol, ReadsEveryMessageAsNlohmannDoes) {
  struct Row {
    const char* name;
    std::string text;
  };
  // As deep as an argument may go; one more level is refused (below).
  std::string deep(1000, '[');
  // The whole of `p` is these 1000 lists, the innermost one empty. The message object around them
  // does not count towards the bound.
  deep += std::string(1000, ']');
  // The rows state no expected result: what reference_parse makes of a text, kept or dropped, is
  // the answer. The integer row shows why same_json looks at types. 18446744073709551615 is the
  // largest unsigned 64-bit value and stays an integer, while one more becomes a float; in the
  // same way -9223372036854775808 is still a signed integer and one less is a float.
  const std::vector<Row> rows = {
      {"plain", message_with(R"("p":{"text":"x","n":1,"list":[true,false,null]})")},
      {"escapes", message_with(R"("p":{"t":"a\n\"b\\\/\u00e9\ud83d\ude00\t"})")},
      {"escaped NUL", message_with(R"("p":{"t":"a\u0000b"})")},
      {"lone high surrogate", message_with(R"("p":{"t":"\ud800"})")},
      {"lone low surrogate", message_with(R"("p":{"t":"\udc00x"})")},
      {"bad escape", message_with(R"("p":{"t":"\x41"})")},
      {"raw control character", message_with("\"p\":{\"t\":\"a\x01\"}")},
      {"raw tab", message_with("\"p\":{\"t\":\"a\tb\"}")},
      {"ill-formed UTF-8", message_with("\"p\":{\"t\":\"\xc3\x28\"}")},
      {"non-ASCII text", message_with("\"p\":{\"t\":\"\xd8\xb3\xe2\x82\xac\"}")},
      {"escaped member names",
       R"({"\u006b":")" + kKey + R"(","\u006F":"https://a.example","c":"cmd","\u0070":{"\u0061":1}})"},
      {"lone surrogate in an ignored member's name", message_with(R"("\udc01x":1,"p":{})")},
      {"lone surrogate in a payload member's name", message_with(R"("p":{"\udc01":1})")},
      {"repeated payload keeps the last", message_with(R"("p":{"a":1},"p":{"b":2})")},
      {"repeated key keeps the last", R"({"k":"wrong","k":")" + kKey + R"(","o":"x","c":"cmd","p":{}})"},
      {"repeated member inside the payload", message_with(R"("p":{"a":1,"a":"two"})")},
      {"unsigned, signed and float", message_with(R"("p":[0,-0,1,-1,1.0,1e2,1E-2,-0.0,0.5])")},
      {"integer limits",
       message_with(R"("p":[18446744073709551615,18446744073709551616,-9223372036854775808,-9223372036854775809])")},
      {"float overflow", message_with(R"("p":[1e400])")},
      {"leading zero", message_with(R"("p":[01])")},
      {"bare minus", message_with(R"("p":[-])")},
      {"trailing comma in a list", message_with(R"("p":[1,])")},
      {"trailing comma in an object", message_with(R"("p":{"a":1,})")},
      {"missing colon", message_with(R"("p":{"a" 1})")},
      {"misspelt literal", message_with(R"("p":[tru])")},
      {"literal with a tail", message_with(R"("p":[nullx])")},
      {"two values in a list", message_with(R"("p":[1 2])")},
      {"nesting at the bound", message_with(R"("p":)" + deep)},
      {"nesting at the bound, then broken", message_with(R"("p":)" + deep + ",]")},
      {"other members must be valid too", message_with(R"("x":[1,],"p":{})")},
      {"other members are ignored", message_with(R"("x":{"y":[1,2,"z"]},"p":{})")},
      {"bytes payload", message_with(R"("b":"AQID/w==")")},
      {"bytes payload wins over p", message_with(R"("p":{"a":1},"b":"AQI=")")},
      {"bytes payload not a string", message_with(R"("b":[1])")},
      {"bytes payload with foreign symbols", message_with(R"("b":"AQ-_I D")")},
      {"bytes payload cut at an escaped NUL", message_with(R"("b":"AQID\u0000/w==")")},
      {"payload not an object", message_with(R"("p":"text")")},
      {"byte order mark", "\xef\xbb\xbf" + message_with(R"("p":{})")},
      {"second document after", message_with(R"("p":{})") + " {}"},
      {"garbage after", message_with(R"("p":{})") + " x"},
      {"white space around", "\n\t " + message_with(R"("p":{})") + "\r\n"},
      {"empty text", ""},
      {"only spaces", "   "},
      {"a list", "[1,2]"},
      {"a string", R"("k")"},
      {"unterminated", message_with(R"("p":{"a":"b)")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    expect_read_as_before(row.text);
  }
}

// Random payloads as a page writes them (nlohmann's writer escapes the way JSON.stringify
// does), then the same texts with one byte changed, dropped or doubled, and with a few changes.
TEST(IpcProtocol, ReadsRandomMessagesAsNlohmannDoes) {
  // The seed is fixed, so a failing run can be repeated with the same texts.
  std::mt19937 rng(99);
  // Chosen for what a string reader must tell apart: characters that need an escape, control
  // characters, UTF-8 of two to four bytes, and marks that mean something only outside a string.
  const std::vector<std::string> pieces = {"a",   "Z",        "9",           "",    "\"", "\\", "/", "\n", "\x01",
                                           "\x1f", "\x7f",    "\xc3\xa9",    "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                           "{",   "]",        ":"};
  // Values at depth 0 to 3 may be lists or objects; deeper ones are drawn from the six scalar
  // kinds only. So at most four containers are nested and the recursion ends. The type is
  // std::function because the lambda has to call itself by name.
  std::function<json(int)> random_value = [&](int depth) -> json {
    switch (rng() % (depth > 3 ? 6 : 8)) {
      case 0: return nullptr;
      case 1: return rng() % 2 == 0;
      // Moves the 32-bit draw down by 2^31, so that negative and positive integers both occur: 0
      // gives -2147483648 and 4294967295 gives 2147483647.
      case 2: return static_cast<int64_t>(rng()) - (int64_t{1} << 31);
      case 3: return static_cast<double>(rng()) / 7.0;
      case 4: return uint64_t{rng()} << 32 | rng();
      // Two draws fill 64 bits, so about half of these numbers are above the largest signed
      // integer and must come back as unsigned.
      case 5: {
        std::string s;
        for (unsigned n = rng() % 12; n > 0; --n) s += pieces[rng() % pieces.size()];
        return s;
      }
      case 6: {
        json a = json::array();
        for (unsigned n = rng() % 4; n > 0; --n) a.push_back(random_value(depth + 1));
        return a;
      }
      default: {
        json o = json::object();
        // The empty piece gives a member named `k` inside the payload, which must not be taken for
        // the message's key. A name drawn twice overwrites the earlier member, so the object may
        // end up with fewer than `n`.
        for (unsigned n = rng() % 4; n > 0; --n) o[pieces[rng() % pieces.size()] + "k"] = random_value(depth + 1);
        return o;
      }
    }
  };
  // Thirteen bytes that tend to break or reshape JSON: quotes, backslash, brackets, separators,
  // and two bytes that may not stand raw in a string. The array also holds a terminating NUL,
  // which the `- 1` at its uses leaves out.
  const char replacements[] = "\"\\{}[],:0a \x01\xff";
  for (int round = 0; round < 3000; ++round) {
    std::string text = message_with("\"p\":" + random_value(0).dump());
    expect_read_as_before(text);
    // `{"k":"` takes 6 bytes, the key 32 and `",` 2, so offset 40 is the opening quote of `"o"`.
    // The subtraction cannot wrap, because message_with's fixed part alone is longer than 40
    // bytes.
    size_t at = 40 + rng() % (text.size() - 40);  // past the key, so most variants still get in
    // The three copies are made before anything is changed, so each one differs from the valid
    // text by a single edit.
    std::string changed = text, dropped = text, doubled = text;
    changed[at] = replacements[rng() % (sizeof replacements - 1)];
    dropped.erase(at, 1);
    doubled.insert(at, 1, text[at]);
    expect_read_as_before(changed);
    expect_read_as_before(dropped);
    expect_read_as_before(doubled);
    std::string several = text;  // a few changes at once
    for (int m = 1 + rng() % 3; m > 0; --m) {
      // The position is drawn from the current size, since an earlier round of this loop may have
      // shortened or lengthened the text.
      size_t where = 40 + rng() % (several.size() - 40);
      char c = replacements[rng() % (sizeof replacements - 1)];
      switch (rng() % 3) {
        case 0: several[where] = c; break;
        case 1: several.erase(where, 1); break;
        default: several.insert(where, 1, c);
      }
    }
    expect_read_as_before(several);
  }
}

// nested_arrays(2) is `[[]]`: the number of levels is the number of lists.
std::string nested_arrays(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// nested_objects(2) is `{"a":{"a":0}}`. The 0 in the middle is not a level of its own.
std::string nested_objects(size_t levels) {
  std::string text;
  for (size_t i = 0; i < levels; ++i) text += R"({"a":)";
  return text + "0" + std::string(levels, '}');
}

// Past the bound the call is refused whole, whichever reader meets the deep value first;
// a message without the key is still dropped.
TEST(IpcProtocol, PayloadsNestedPastTheBoundAreRefused) {
  struct Row {
    const char* name;
    std::string text;
    std::optional<std::string> refusal;  // none: dropped
  };
  const std::string depth = "JSON nested deeper than 1000 levels";
  // Levels are counted from the arguments: in the first row the `p` object is level 1 and the 1000
  // lists in `extra` reach level 1001. The refusal names a member of the arguments if the depth
  // was met inside one, and otherwise only the command. The rows with 30,000 levels and with no
  // closing brackets are not valid JSON, yet they are refused rather than dropped, because reading
  // stops at the bound.
  const std::vector<Row> rows = {
      {"an argument one level past", message_with(R"("p":{"op":"front","extra":)" + nested_arrays(1000) + "}"),
       "invalid args `extra` for command `cmd`: " + depth},
      {"objects a million levels deep", message_with(R"("p":{"extra":)" + nested_objects(1000000) + "}"),
       "invalid args `extra` for command `cmd`: " + depth},
      {"30,000 levels; what follows is never read",
       message_with(R"("p":{"x":)" + nested_arrays(30000) + R"(,"t":"\ud800",})"),
       "invalid args `x` for command `cmd`: " + depth},
      {"never closed", message_with(R"("p":{"extra":)" + std::string(100000, '[')),
       "invalid args `extra` for command `cmd`: " + depth},
      {"the arguments themselves a deep list", message_with(R"("p":)" + nested_arrays(1001)),
       "invalid message for command `cmd`: " + depth},
      {"deep in another member", message_with(R"("x":)" + nested_arrays(1001) + R"(,"p":{})"),
       "invalid message for command `cmd`: " + depth},
      {"deep before the key", R"({"x":)" + nested_arrays(5000) + R"(,"k":")" + kKey + R"(","o":"o","c":"cmd","p":{}})",
       std::nullopt},
      {"deep without the key", R"({"k":"other","o":"o","c":"cmd","p":)" + nested_arrays(5000) + "}", std::nullopt},
      {"a deep list alone", nested_arrays(1000000), std::nullopt},
  };
  for (const auto& row : rows) {
    for (const std::string& sent : {row.text, row.text + std::string(kIpcMessagePadding, ' ')}) {
      auto got = parse_ipc_message(sent, kKey);
      // Refused and dropped are different results. A refused message is still returned, with its
      // command and the refusal text; a dropped one gives no message at all.
      ASSERT_EQ(got.has_value(), row.refusal.has_value()) << row.name;
      if (!got) continue;
      EXPECT_EQ(got->command, "cmd") << row.name;
      EXPECT_EQ(got->payload.refusal, *row.refusal) << row.name;
      // Nothing of a refused payload is handed on, not even the members read before the bound was
      // passed.
      EXPECT_TRUE(got->payload.value.is_null()) << row.name;
    }
  }
  // At the bound nothing is refused.
  auto at = parse_ipc_message(message_with(R"("p":{"extra":)" + nested_objects(999) + "}"), kKey);
  // The arguments object is one level and `extra` adds 999, which makes exactly 1000.
  ASSERT_TRUE(at);
  // An empty refusal is the mark of a payload that was read.
  EXPECT_EQ(at->payload.refusal, "");
  EXPECT_TRUE(at->payload.value["extra"].is_object());
}

// The text as the engine hands it over: owned by the message once read.
IpcText owned(const std::string& text) {
  auto owner = std::make_shared<const std::string>(text);
  // The pointer leads into the string that `owner` holds, so it stays valid as long as some copy
  // of `owner` does. The length is not passed on: a reader sees the text only up to its first NUL.
  return IpcText{owner->c_str(), owner};
}

// `item` n times, separated by commas.
std::string items(const std::string& item, size_t n) {
  std::string text;
  // Room for each item and a comma, one byte more than is used. The largest list here has ten
  // million items, and this avoids growing the string step by step.
  text.reserve((item.size() + 1) * n);
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) text += ',';
    text += item;
  }
  return text;
}

// The arguments may hold a million values, every kind counted; one more and the call is
// refused whole, naming the member of the arguments where the count passed the bound.
TEST(IpcProtocol, PayloadsOfMoreValuesThanTheBoundAreRefused) {
  const std::string count = "JSON with more than 1000000 values";
  struct Row {
    const char* name;
    std::string arguments;
    std::optional<std::string> refusal;  // none: read
  };
  // {"pad":[...]}: the object, its member and the list are three of the million.
  const size_t fill = 1000000 - 3;
  // A member counts as two, itself and its value. "members at the bound" is 3 for the outer
  // object, `pad` and the inner object, then 499997 × 2 = 999994, then 3 for the last member, its
  // list and the 0: 1000000 in all. "zeros one past" has 5 values around the zeros (`op` and its 1
  // add two) and fill - 1 = 999996 zeros, which makes 1000001. In the last row the three million
  // commas are text inside one string and count as nothing.
  const std::vector<Row> rows = {
      {"zeros at the bound", "{\"pad\":[" + items("0", fill) + "]}", std::nullopt},
      {"zeros one past", "{\"op\":1,\"pad\":[" + items("0", fill - 1) + "]}",
       "invalid args `pad` for command `cmd`: " + count},
      {"empty lists one past", "{\"pad\":[" + items("[]", fill + 1) + "]}", "invalid args `pad` for command `cmd`: " + count},
      {"empty objects one past", "{\"pad\":[" + items("{}", fill + 1) + "]}",
       "invalid args `pad` for command `cmd`: " + count},
      {"empty strings one past", "{\"pad\":[" + items("\"\"", fill + 1) + "]}",
       "invalid args `pad` for command `cmd`: " + count},
      {"literals one past", "{\"pad\":[" + items("null", fill + 1) + "]}", "invalid args `pad` for command `cmd`: " + count},
      {"members at the bound", "{\"pad\":{" + items("\"\":0", 499997) + ",\"\":[0]}}", std::nullopt},
      {"members one past", "{\"pad\":{" + items("\"\":0", 499999) + "}}",
       "invalid args `pad` for command `cmd`: " + count},
      {"the bound passed at a member of the arguments", "{\"pad\":[" + items("0", fill) + "],\"x\":0}",
       "invalid args `x` for command `cmd`: " + count},
      {"ten million", "{\"pad\":[" + items("[]", 10000000) + "]}", "invalid args `pad` for command `cmd`: " + count},
      {"the arguments themselves a wide list", "[" + items("0", 2000000) + "]",
       "invalid message for command `cmd`: " + count},
      {"marks inside a string only look like values",
       "{\"pad\":\"\\n" + std::string(3000000, ',') + "\",\"x\":[" + items("0", fill - 2) + "]}", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string text = message_with("\"p\":" + row.arguments);
    for (const std::string& sent : {text, text + std::string(kIpcMessagePadding, ' ')}) {
      // Both overloads must count alike, whether the text is only viewed or is kept by the
      // message.
      for (bool kept : {false, true}) {
        auto got = kept ? parse_ipc_message(owned(sent), kKey) : parse_ipc_message(sent, kKey);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->command, "cmd");
        if (row.refusal) {
          EXPECT_EQ(got->payload.refusal, *row.refusal);
          EXPECT_TRUE(got->payload.value.is_null());
        } else {
          EXPECT_EQ(got->payload.refusal, "");
          got->payload.materialize();
          EXPECT_TRUE(same_json(got->payload.value, json::parse(row.arguments)));
        }
      }
    }
  }
  // Wide in another member of the message, or before its key.
  const std::string wide = "[" + items("0", 2000000) + "]";
  // Values in a member the call ignores count as well. The key and command were read before `x`,
  // so the call is refused, but there is no argument to name in the text.
  auto other = parse_ipc_message(message_with("\"x\":" + wide + ",\"p\":{}"), kKey);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->payload.refusal, "invalid message for command `cmd`: " + count);
  // Here the bound is passed before a key has been seen, so the message is dropped, though a valid
  // key follows.
  EXPECT_FALSE(parse_ipc_message("{\"x\":" + wide + ",\"k\":\"" + kKey + "\",\"o\":\"o\",\"c\":\"cmd\",\"p\":{}}", kKey));
}

// Whether a text is large, as the handler asks after reading it: megabytes of values, or
// more text than any message of ordinary use, whether or not it was a message at all.
TEST(IpcProtocol, LargeTexts) {
  const std::string chunk(3 * 1024 * 1024, 'A');  // an upload chunk's base64, and more
  struct Row {
    const char* name;
    std::string text;
    bool large;
  };
  // The same 3 MiB chunk gives both answers. Plain, it can stay in the kept text and is not large;
  // with one `\n` escape in front it has to be decoded into a value, and then it is. The rows
  // without the key and with broken JSON show that a text can be large even when no message comes
  // out of it.
  const std::vector<Row> rows = {
      {"a small call", message_with(R"("p":{"op":"front"})"), false},
      {"an upload chunk", message_with(R"("p":{"data":")" + chunk + "\"}"), false},
      {"a string of 20 MiB", message_with(R"("p":{"data":")" + std::string(20 << 20, 'A') + "\"}"), true},
      {"values from 1.2 MB of text", message_with("\"p\":[" + items("0", 600000) + "]"), true},
      {"a chunk with an escape, read as a value", message_with(R"("p":{"data":"\n)" + chunk + "\"}"), true},
      {"values past the bound", message_with("\"p\":[" + items("[]", 2000000) + "]"), true},
      {"values without the key", R"({"k":"other","p":[)" + items("0", 1 << 20) + "]}", true},
      {"not JSON", std::string(2 << 20, '['), true},
  };
  for (const auto& row : rows) {
    // Starts as the opposite of the expected answer, so a call that never wrote to it would fail
    // the check.
    bool large = !row.large;
    (void)parse_ipc_message(owned(row.text), kKey, &large);
    EXPECT_EQ(large, row.large) << row.name;
  }
}

TEST(IpcProtocol, LargeStringArgumentComesThroughWhole) {
  std::string data(3 * 1024 * 1024, 'A');
  // Since 7 leaves remainder 1 when divided by 6, the positions 0, 7, 14 and so on step through
  // all six symbols in turn. Among the `A`s they make a shifted or shortened copy show up as a
  // difference.
  for (size_t i = 0; i < data.size(); i += 7) data[i] = "+/09az"[i % 6];
  auto text = message_with(R"("p":{"data":")" + data + "\"}") + std::string(kIpcMessagePadding, ' ');
  auto got = parse_ipc_message(text, kKey);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->payload.value.at("data").get_ref<const std::string&>(), data);
}

// Long plain strings are cut out before simdjson reads the text; wherever such a run sits,
// the message reads as nlohmann reads it, and read from a text the message keeps, as well.
TEST(IpcProtocol, ReadsLongStringsAsNlohmannDoes) {
  std::string run(20000, 'A');
  for (size_t i = 0; i < run.size(); i += 7) run[i] = "+/09az= ,:{}[]"[i % 14];
  // Some long runs only look like strings. In "between two strings" the 20,000 digits stand
  // between the closing quote of `"x"` and the opening quote of `"y"`, so a reader that pairs
  // quotes wrongly would cut them out. In "after an escaped quote" the quote before the run does
  // not end the string, whose value is `x"` and then the run. The repeated members check that the
  // last one wins, whether it is the long string or the number.
  const std::vector<std::pair<const char*, std::string>> rows = {
      {"a member", message_with(R"("p":{"data":")" + run + R"(","n":1})")},
      {"two members", message_with(R"("p":{"a":")" + run + R"(","b":")" + run + "x\"}")},
      {"repeated, a number last", message_with(R"("p":{"data":")" + run + R"(","data":1})")},
      {"repeated, the text last", message_with(R"("p":{"data":1,"data":")" + run + "\"}")},
      {"in a repeated payload", message_with(R"("p":{"data":")" + run + R"("},"p":{"b":2})")},
      {"nested", message_with(R"("p":{"a":{"b":")" + run + R"("},"c":[")" + run + "\"]}")},
      {"the payload itself", message_with(R"("p":")" + run + "\"")},
      {"a member name", message_with(R"("p":{")" + run + R"(":1})")},
      {"after an escaped quote", message_with(R"("p":{"t":"x\")" + run + "\"}")},
      {"between two strings", message_with(R"("p":["x",)" + std::string(20000, '1') + R"(,"y"])")},
      {"white space between two strings", message_with(R"("p":["x")" + std::string(20000, ' ') + R"(,"y"])")},
      {"the bytes payload", message_with(R"("b":")" + std::string(20000, 'Q') + "\"")},
      {"the command", R"({"k":")" + kKey + R"(","o":"https://a.example","c":")" + run + R"(","p":{}})"},
      {"with an escape inside", message_with(R"("p":{"t":")" + run + "\\n" + run + "\"}")},
      {"with a raw control character inside", message_with(R"("p":{"t":")" + run + "\x01" + run + "\"}")},
      {"with non-ASCII text inside", message_with(R"("p":{"t":")" + run + "\xc3\xa9" + run + "\"}")},
      {"with ill-formed UTF-8 after it", message_with(R"("p":{"t":")" + run + "\",\"u\":\"\xc3\x28\"}")},
      {"unterminated", message_with(R"("p":{"t":")" + run)},
      {"broken after it", message_with(R"("p":{"t":")" + run + "\",}")},
  };
  for (const auto& [name, text] : rows) {
    SCOPED_TRACE(name);
    expect_read_as_before(text);
    // expect_read_as_before covers the overload that only views the text. The loop below repeats
    // the comparison for the one that keeps it, which may hold long strings apart from the values.
    auto want = reference_parse(text, kKey);
    for (const std::string& sent : {text, text + std::string(kIpcMessagePadding, ' ')}) {
      auto got = parse_ipc_message(owned(sent), kKey);
      ASSERT_EQ(got.has_value(), want.has_value());
      if (!got) continue;
      EXPECT_EQ(got->command, want->command);
      EXPECT_EQ(got->payload.bytes, want->payload.bytes);
      // Until this call a long argument is held outside `value`, with an empty string in its
      // place. Compared earlier, such a payload would differ from the reference.
      got->payload.materialize();
      EXPECT_TRUE(same_json(got->payload.value, want->payload.value));
    }
  }
}

// From a text the message keeps, the long members of the arguments stay in that text;
// the rest of the payload is as before. The text reads as a C string: up to its first NUL.
TEST(IpcProtocol, LongArgumentsStayInTheKeptText) {
  std::string data(3 * 1024 * 1024, 'A');
  for (size_t i = 0; i < data.size(); i += 7) data[i] = "+/09az"[i % 6];
  auto text = owned(message_with(R"("p":{"data":")" + data + R"(","name":"x","list":[")" + data + "\"]}") +
                    std::string(kIpcMessagePadding, ' '));
  auto got = parse_ipc_message(text, kKey);
  ASSERT_TRUE(got);
  // Only `data` is held: it is long and a direct member of the arguments. `name` is too short, and
  // the same long text inside `list` is one level further down, so both are ordinary values.
  ASSERT_EQ(got->payload.held.size(), 1u);
  const auto& held = got->payload.held[0];
  EXPECT_EQ(held.key, "data");
  EXPECT_EQ(held.text, data);
  const std::string& whole = *std::static_pointer_cast<const std::string>(text.owner);
  // The held text must lie between the first and last byte of the kept string, which shows that it
  // is a view into it and not a copy.
  EXPECT_GE(held.text.data(), whole.data());
  EXPECT_LE(held.text.data() + held.text.size(), whole.data() + whole.size());
  // The payload shares ownership of the text. Without that, the held views would dangle once the
  // caller let go of its own copy.
  EXPECT_EQ(got->payload.text, text.owner);
  // The held member keeps its place in `value` as an empty string. Code that looks only at `value`
  // before materialize finds the name but not the text.
  EXPECT_EQ(got->payload.value["data"], "");
  EXPECT_EQ(got->payload.value["name"], "x");
  EXPECT_EQ(got->payload.value["list"][0].get_ref<const std::string&>(), data);

  const std::string message = message_with(R"("p":{"a":")" + std::string(20000, 'A') + "\"}");
  const std::string long_message = message_with(R"("p":{"a":")" + std::string(300000, 'A') + "\"}");
  // In these messages the text of `a` begins at offset 84, so a NUL at 100 or at 150000 falls
  // inside the string and leaves it unterminated: the message is dropped. A NUL after the closing
  // brace or in the padding only ends the text, and the message is kept.
  const std::vector<std::pair<const char*, std::string>> rows = {
      {"a NUL after the message", message + std::string(1, '\0') + "junk"},
      {"a NUL inside the long string", message.substr(0, 100) + std::string(1, '\0') + message.substr(100)},
      {"a NUL inside the padding", message + std::string(10, ' ') + std::string(1, '\0') + std::string(60, ' ')},
      {"a NUL after a long message", long_message + std::string(1, '\0') + "junk"},
      {"a NUL far into a long string", long_message.substr(0, 150000) + std::string(1, '\0') + long_message.substr(150000)},
  };
  for (const auto& [name, sent] : rows) {
    SCOPED_TRACE(name);
    // Going through c_str cuts the text at its first NUL, so the reference reads just what a
    // reader of the C string can see.
    auto want = reference_parse(std::string_view(sent.c_str()), kKey);
    auto read = parse_ipc_message(owned(sent), kKey);
    ASSERT_EQ(read.has_value(), want.has_value());
    if (!read) continue;
    read->payload.materialize();
    EXPECT_TRUE(same_json(read->payload.value, want->payload.value));
  }
}

TEST(IpcProtocol, KeysAreFreshAnd128Bits) {
  auto a = new_ipc_key(), b = new_ipc_key();
  EXPECT_EQ(a.size(), 32u);
  // Two keys of 128 random bits are equal with a chance of 1 in 2^128, so equality here means the
  // bytes were not fresh.
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  auto script = ipc_script(a);
  EXPECT_NE(script.find(a), std::string::npos);
  // Looks for the start that all markers share, so a new marker in the template that ipc_script
  // does not fill in fails here too.
  EXPECT_EQ(script.find("@ORLIM_"), std::string::npos);
}

TEST(IpcProtocol, RepliesAreCompactWithSortedKeys) {
  // nlohmann turns a braced list into an object if all its items are pairs that start with a
  // string, so `alpha` holds an object here. The members are given out of order on purpose.
  EXPECT_EQ(encode_reply(json{{"zeta", 1}, {"alpha", {{"b", true}, {"a", nullptr}}}}),
            R"({"v":{"alpha":{"a":null,"b":true},"zeta":1}})");
  EXPECT_EQ(encode_reply(Error{"Command x not found"}), R"({"e":"Command x not found"})");
  // A value the writer refuses answers the writer's error instead.
  auto bad = json::parse(encode_reply(json(std::string("\xff"))));
  // Ends the test when `e` is missing; the next line would otherwise read a null as a string, and
  // that throws.
  ASSERT_TRUE(bad.contains("e"));
  EXPECT_NE(bad["e"].get<std::string>().find("UTF-8"), std::string::npos);
}

TEST(IpcProtocol, ReplyTextIsTheReplyOfItsValue) {
  const json value = {{"zeta", 1}, {"alpha", "\u00e9"}};
  const ReplyText text = ReplyText::of_value(value.dump());
  // of_value and encode_reply build the same reply by separate code, so their texts are compared
  // byte for byte.
  EXPECT_EQ(*text.wire(), encode_reply(value));
  EXPECT_EQ(text.value(), value.dump());
}

TEST(IpcProtocol, DeliveryKeepsThePayloadTextAsWritten) {
  // The members are not in sorted order. Had the payload been parsed and written again, `percent`
  // would come first, so the equality shows that the text went in untouched.
  EXPECT_EQ(encode_delivery("orlim://update-progress", R"({"received":1,"total":2,"percent":50})", {3, 4}),
            R"({"event":"orlim://update-progress","ids":[3,4],"payload":{"received":1,"total":2,"percent":50}})");
}

TEST(EventNames, LettersDigitsAndFourMarks) {
  struct Row {
    const char* name;
    bool ok;
  };
  // The accepted names use letters, digits and the marks `:`, `/`, `-` and `_`. The empty name is
  // refused, and so is a letter outside ASCII.
  std::vector<Row> rows = {
      {"orlim://update-progress", true}, {"tts:ended", true}, {"a_b-c/d:E9", true}, {"", false},
      {"has space", false},           {"dot.ted", false},     {"س", false},          {"semi;", false},
  };
  for (const auto& row : rows) EXPECT_EQ(is_valid_event_name(row.name), row.ok) << row.name;
  EXPECT_FALSE(check_event_name("a b").ok());
}

TEST(NativeListeners, InOrderOfRegistrationAndRemovable) {
  NativeListeners l;
  std::vector<int> calls;
  int a = l.add("e", [&](const json&) { calls.push_back(1); });
  l.add("e", [&](const json&) { calls.push_back(2); });
  l.add("other", [&](const json&) { calls.push_back(3); });
  for (auto& fn : l.of("e")) fn(nullptr);
  l.remove(a);
  for (auto& fn : l.of("e")) fn(nullptr);
  // The first round calls 1 and 2. Removing `a` takes away only the first listener, so the second
  // round adds one more 2. The 3 is missing because `of("e")` does not return listeners of another
  // event.
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 2}));
}

TEST(AssetScheme, RequestPathOfAnAddress) {
  struct Row {
    const char* uri;
    std::optional<std::string> want;
  };
  // The path comes back as written: `%6F` is not decoded and the double slash stays, while the
  // query and the fragment are cut off. An address with no path gives an empty string, which is
  // not the same as none, the answer for another scheme or host. `localhostx` checks that the host
  // is compared whole and not just by its beginning.
  std::vector<Row> rows = {
      {"orlim://localhost/index.html", "/index.html"},
      {"orlim://localhost/", "/"},
      {"orlim://localhost", ""},
      {"orlim://localhost/ic%6Fn.png?x=1#f", "/ic%6Fn.png"},
      {"orlim://localhost//icon.png", "//icon.png"},
      {"orlim://localhostx/index.html", std::nullopt},
      {"orlim://other/index.html", std::nullopt},
      {"https://localhost/index.html", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(asset_request_path(row.uri), row.want) << row.uri;
}

}  // namespace
}  // namespace orlim::fw
