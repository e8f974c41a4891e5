// Reading a page's message. A message can carry a multi-megabyte argument (an upload
// chunk), so the text goes through simdjson's on-demand parser, and a string without
// escapes is copied once, straight from the message text into the argument's value.
// Whatever that reader does not take the plain way (escapes that do not decode, a BOM,
// nesting past the bound, any error) is read again by nlohmann's parser, so every message
// reads exactly as nlohmann reads it, numbers included: their text goes to nlohmann too.
// Neither reader builds a value nested deeper than the bound, nor more values than the
// bound, and a message past one gets its call refused whole. simdjson only reads a text
// that surely holds few enough values: it indexes the whole text before it gives the first
// value, four bytes for each bracket, comma and colon.
//
// Long strings of plain ASCII (an upload chunk's base64) are cut out of the text before
// simdjson reads it, each leaving an empty string where it was: simdjson's first stage would
// otherwise go over every byte of them again. The empty string read as a value at exactly
// that place is the cut text; anything else (the cut was not a string's whole content) reads
// the text again uncut. The long members of the arguments object stay in the message's text
// when the caller keeps it alive.
#include <glib.h>
#include <simdjson.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/bounded_json.hpp"
#include "framework/args.hpp"
#include "framework/ipc_protocol.hpp"

namespace orlim::fw {
namespace {

static_assert(kIpcMessagePadding >= simdjson::SIMDJSON_PADDING);

namespace od = simdjson::ondemand;

// The values of a message: those of its arguments, and the envelope's own (its object, the
// members "k", "o", "c" and "p", and the three strings), as the page-side script writes it.
constexpr size_t kMessageValueLimit = kJsonValueLimit + 8;

// Past these sizes a message is large: values read from more than 1 MiB of text, or a
// text larger than any that the pages send in ordinary use (an upload chunk's is under
// 3 MiB).
constexpr size_t kLargeValueText = size_t{1} << 20;
constexpr size_t kLargeText = size_t{16} << 20;

bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Thrown inside this file only, when the on-demand reading gives up; caught below.
struct NotPlain {};

// Strings of at least this many plain bytes are cut out; simdjson reads shorter ones.
constexpr size_t kCutBytes = 16 * 1024;

// A string's content that needs no decoding and no check: printable ASCII without a quote
// or a backslash.
bool plain_byte(char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

#if defined(__x86_64__)
// How far whole blocks of 64 plain bytes go, with SSE2 (every x86-64 has it).
size_t plain_blocks_sse2(const char* p, size_t n) {
  const __m128i below = _mm_set1_epi8(0x1F), del = _mm_set1_epi8(0x7F), quote = _mm_set1_epi8('"'),
                backslash = _mm_set1_epi8('\\');
  auto foreign = [&](const char* at) {
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi8(below, c), _mm_cmpeq_epi8(c, del)),
                        _mm_or_si128(_mm_cmpeq_epi8(c, quote), _mm_cmpeq_epi8(c, backslash)));
  };
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    __m128i any = _mm_or_si128(_mm_or_si128(foreign(p + i), foreign(p + i + 16)),
                               _mm_or_si128(foreign(p + i + 32), foreign(p + i + 48)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  return i;
}
#endif

// How many bytes from the start are plain.
size_t plain_prefix(const char* p, size_t n) {
  size_t i = 0;
#if defined(__x86_64__)
  i = plain_blocks_sse2(p, n);
#endif
  while (i < n && plain_byte(p[i])) ++i;
  return i;
}

// A byte that may stand before a value or a member.
bool value_mark(char c) { return c == '[' || c == '{' || c == ',' || c == ':'; }

// Whether a JSON text surely holds no more than kMessageValueLimit values and members.
// Each of them but the first follows a mark of its own ("[", "{", "," or ":") and has a
// byte of its own besides (a scalar's first, a container's last, a key's opening quote),
// so a text shorter than twice the bound cannot pass it, and a longer one not while it
// has fewer marks (those inside strings count too, so a few such texts that would not
// pass it are read by the exact reader all the same).
bool surely_within_count(std::string_view text) {
  if (text.size() < 2 * kMessageValueLimit) return true;
  size_t marks = 0, i = 0;
#if defined(__x86_64__)
  const __m128i open_list = _mm_set1_epi8('['), open_object = _mm_set1_epi8('{'), comma = _mm_set1_epi8(','),
                colon = _mm_set1_epi8(':');
  for (; i + 16 <= text.size(); i += 16) {
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c, open_list), _mm_cmpeq_epi8(c, open_object)),
                               _mm_or_si128(_mm_cmpeq_epi8(c, comma), _mm_cmpeq_epi8(c, colon)));
    marks += static_cast<size_t>(__builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(hit))));
  }
#endif
  for (; i < text.size(); ++i) marks += value_mark(text[i]);
  return marks < kMessageValueLimit;
}

// One long string cut out of the message: `at` is where its empty stand-in starts in the
// text simdjson reads.
struct Cut {
  size_t at = 0;
  std::string_view text;
  bool read = false;
};

struct CutText {
  simdjson::padded_string text;
  std::vector<Cut> cuts;
};

// A text walked front to back: of a known length, or a C string whose length is found on
// the way, so that a long text is gone over once and not first for its length.
class Walk {
 public:
  Walk(const char* p, std::optional<size_t> length) : p_(p), known_(length.value_or(0)), ended_(length.has_value()) {}
  // How far the text is known to go from `at` (at least kStep bytes on, unless it ends).
  size_t known_from(size_t at) {
    while (!ended_ && known_ - at < kStep) {
      // memchr reads no further than the NUL it finds, as strlen.
      if (const void* z = std::memchr(p_ + known_, '\0', kStep)) {
        known_ = static_cast<size_t>(static_cast<const char*>(z) - p_);
        ended_ = true;
      } else {
        known_ += kStep;
      }
    }
    return known_;
  }
  bool ended() const { return ended_; }

 private:
  static constexpr size_t kStep = 64 * 1024;
  const char* p_;
  size_t known_;
  bool ended_;
};

// The runs of at least kCutBytes plain bytes between two quotes (content start, length),
// and the text's length. Whether such a run is a string's content or lies between two
// strings only the reading tells.
struct Runs {
  size_t length = 0;
  std::vector<std::pair<size_t, size_t>> runs;
};

Runs find_runs(const char* p, std::optional<size_t> length) {
  Runs out;
  if (length && *length < kCutBytes) {
    out.length = *length;
    return out;
  }
  Walk walk(p, length);
  size_t i = 0;
  for (;;) {
    // The next quote, if any.
    const char* q = nullptr;
    for (;;) {
      size_t known = walk.known_from(i);
      q = static_cast<const char*>(std::memchr(p + i, '"', known - i));
      if (q || walk.ended()) break;
      i = known;
    }
    if (!q) break;
    const size_t start = static_cast<size_t>(q - p) + 1;
    size_t end = start;
    for (;;) {
      size_t known = walk.known_from(end);
      size_t plain = plain_prefix(p + end, known - end);
      end += plain;
      if (end < known || walk.ended()) break;
    }
    const size_t known = walk.known_from(end);
    if (end - start >= kCutBytes && end < known && p[end] == '"') {
      out.runs.emplace_back(start, end - start);
      i = end + 1;
    } else {
      i = end;
    }
  }
  out.length = walk.known_from(i);
  return out;
}

// The text with the runs cut out, each leaving an empty string.
CutText cut_runs(std::string_view text, const std::vector<std::pair<size_t, size_t>>& runs) {
  size_t kept = text.size();
  for (const auto& run : runs) kept -= run.second;
  CutText out;
  out.text = simdjson::padded_string(kept);
  char* o = out.text.data();
  size_t from = 0;
  for (auto [start, length] : runs) {
    o = std::copy(text.data() + from, text.data() + start, o);
    out.cuts.push_back(Cut{.at = static_cast<size_t>(o - out.text.data()) - 1, .text = text.substr(start, length)});
    from = start + length;
  }
  std::copy(text.data() + from, text.data() + text.size(), o);
  return out;
}

// What the reading of one text knows besides the text: its cuts, and where the long
// members of the arguments go.
struct Reading {
  const char* base = nullptr;  // of the text simdjson reads
  std::vector<Cut>* cuts = nullptr;
  bool hold = false;  // the caller keeps the message alive: long members stay in it
};

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

template <class T>
T take(simdjson::simdjson_result<T> r) {
  T v;
  if (std::move(r).get(v)) throw NotPlain{};
  return v;
}

// A string value's text. Without a backslash it is the bytes between the quotes (stage 1
// has checked them for UTF-8 and for control characters); with one, the unescaped text,
// kept only when it is valid UTF-8 (nlohmann refuses lone surrogates).
// A cut's stand-in gives the cut text, marked as read.
std::string_view string_text(od::value& v, Reading& reading, const Cut** cut = nullptr) {
  std::string_view raw = trim_end(v.raw_json_token());
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') throw NotPlain{};
  std::string_view inner = raw.substr(1, raw.size() - 2);
  if (reading.cuts && inner.empty()) {
    const size_t at = static_cast<size_t>(raw.data() - reading.base);
    auto it = std::lower_bound(reading.cuts->begin(), reading.cuts->end(), at,
                               [](const Cut& c, size_t a) { return c.at < a; });
    if (it != reading.cuts->end() && it->at == at) {
      (void)take(v.get_raw_json_string());
      it->read = true;
      if (cut) *cut = &*it;
      return it->text;
    }
  }
  if (!std::memchr(inner.data(), '\\', inner.size())) {
    // Consumed, not skipped: the on-demand reader checks what follows only on its way
    // through each value.
    (void)take(v.get_raw_json_string());
    return inner;
  }
  std::string_view unescaped = take(v.get_string());
  if (!simdjson::validate_utf8(unescaped.data(), unescaped.size())) throw NotPlain{};
  return unescaped;
}

json number_json(od::value& v) {
  // nlohmann decides unsigned, signed or float, and its range errors, from the text.
  json n = json::parse(trim_end(v.raw_json_token()), nullptr, false);
  if (n.is_discarded() || !n.is_number()) throw NotPlain{};
  (void)take(v.get_number());
  return n;
}

json atom_json(od::value& v) {
  std::string_view raw = trim_end(v.raw_json_token());
  if (raw == "true" || raw == "false") return take(v.get_bool());
  if (raw == "null" && take(v.is_null())) return nullptr;
  throw NotPlain{};
}

// One open array or object of the value being converted.
struct Level {
  json* node{};
  od::array_iterator item{}, items_end{};
  od::object_iterator field{}, fields_end{};
  bool taken = false;  // an element was taken and must be passed before the next
};

// Converts one value level by level, with the levels held on the heap, so that however
// deep a page nests it the stack does not grow. Past kJsonDepthLimit levels the exact
// reader takes over, and it refuses such a message before building it.
// With `held`, a cut string that is a member of the top-level object stays where the
// message holds it: an empty string here, its text in `held`.
json to_json(od::value v, Reading& reading, std::vector<Payload::HeldText>* held = nullptr) {
  json out;
  std::vector<Level> open;
  std::string_view member;  // of the top-level object, while its value is taken
  bool top_member = false;
  // Puts a scalar into `slot`, or opens its array or object there.
  auto take_value = [&](od::value& value, json* slot) {
    switch (take(value.type())) {
      case od::json_type::object: {
        if (open.size() >= kJsonDepthLimit) throw NotPlain{};
        od::object obj = take(value.get_object());
        *slot = json::object();
        open.push_back(Level{.node = slot, .field = take(obj.begin()), .fields_end = take(obj.end())});
        return;
      }
      case od::json_type::array: {
        if (open.size() >= kJsonDepthLimit) throw NotPlain{};
        od::array arr = take(value.get_array());
        *slot = json::array();
        open.push_back(Level{.node = slot, .item = take(arr.begin()), .items_end = take(arr.end())});
        return;
      }
      case od::json_type::string: {
        const Cut* cut = nullptr;
        std::string_view text = string_text(value, reading, &cut);
        if (cut && held && top_member) {
          *slot = std::string();
          held->push_back(Payload::HeldText{std::string(member), text});
        } else {
          *slot = std::string(text);
        }
        return;
      }
      case od::json_type::number: *slot = number_json(value); return;
      case od::json_type::boolean:
      case od::json_type::null: *slot = atom_json(value); return;
    }
    throw NotPlain{};
  };
  take_value(v, &out);
  while (!open.empty()) {
    Level& level = open.back();
    if (level.node->is_array()) {
      if (level.taken) ++level.item;
      if (!(level.item != level.items_end)) {
        open.pop_back();
        continue;
      }
      level.taken = true;
      od::value item = take(*level.item);
      // The open levels are the last elements of their parents, so nothing pushed here
      // moves one of them.
      json* slot = &level.node->get_ref<json::array_t&>().emplace_back();
      top_member = false;
      take_value(item, slot);
    } else {
      if (level.taken) ++level.field;
      if (!(level.field != level.fields_end)) {
        open.pop_back();
        continue;
      }
      level.taken = true;
      od::field f = take(*level.field);
      std::string_view key = take(f.unescaped_key());
      if (!simdjson::validate_utf8(key.data(), key.size())) throw NotPlain{};
      // A repeated name keeps its last value, as nlohmann does.
      json* slot = &(*level.node)[std::string(key)];
      if (held && open.size() == 1) std::erase_if(*held, [&](const Payload::HeldText& h) { return h.key == key; });
      member = key;
      top_member = open.size() == 1;
      od::value value = f.value();
      take_value(value, slot);
    }
  }
  return out;
}

// The envelope's members as the last occurrence of each name left them.
struct Envelope {
  std::optional<json> k, o, c, p;
  bool has_b = false;
  bool b_is_string = false;
  std::vector<uint8_t> b_bytes;  // only when b is a string
  // Past a bound: refused whole, with this reason. The member of the arguments where the
  // bound was passed, when they are an object.
  std::string past_bound;
  std::optional<std::string> bound_argument;
  std::vector<Payload::HeldText> held;  // members of p left in the message
  size_t cut_bytes = 0;  // of the long strings read whole, not by simdjson
};

// Read the way g_base64_decode reads a C string: up to a NUL, skipping foreign bytes.
std::vector<uint8_t> decode_bytes_payload(std::string_view text) {
  text = text.substr(0, strnlen(text.data(), text.size()));
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  gint state = 0;
  guint save = 0;
  out.resize(g_base64_decode_step(text.data(), text.size(), out.data(), &state, &save));
  return out;
}

// Fills the envelope from the top-level object; throws NotPlain where it cannot.
void read_plain(od::document& doc, Envelope& env, Reading& reading) {
  od::object obj;
  if (doc.get_object().get(obj)) {
    // Not an object (or not readable here): nlohmann decides which.
    throw NotPlain{};
  }
  for (auto field : obj) {
    od::field f = take(std::move(field));
    std::string_view key = take(f.unescaped_key());
    if (!simdjson::validate_utf8(key.data(), key.size())) throw NotPlain{};
    od::value v = f.value();
    if (key == "b") {
      env.has_b = true;
      env.b_is_string = take(v.type()) == od::json_type::string;
      if (env.b_is_string) {
        env.b_bytes = decode_bytes_payload(string_text(v, reading));
      } else {
        (void)to_json(v, reading);  // still has to be valid JSON
      }
      continue;
    }
    if (key == "p") {
      std::vector<Payload::HeldText> held;
      env.p = to_json(v, reading, reading.hold ? &held : nullptr);
      env.held = std::move(held);
      continue;
    }
    json value = to_json(v, reading);
    if (key == "k") env.k = std::move(value);
    else if (key == "o") env.o = std::move(value);
    else if (key == "c") env.c = std::move(value);
  }
  // Anything after the object makes the text invalid JSON.
  if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) throw NotPlain{};
  // A cut not read as a string value here was not a string's whole content.
  if (reading.cuts) {
    for (const Cut& cut : *reading.cuts) {
      if (!cut.read) throw NotPlain{};
    }
  }
}

// The parser's buffers grow to the largest message seen; a big upload chunk gets a parser
// of its own, so that its buffers go away with it.
constexpr size_t kKeptParserCapacity = 1 << 20;

bool read_fast_from(simdjson::padded_string_view input, Envelope& env, Reading& reading) {
  if (!surely_within_count(input)) return false;
  thread_local od::parser kept;
  od::parser fresh;
  od::parser& parser = input.length() <= kKeptParserCapacity ? kept : fresh;
  reading.base = input.data();
  try {
    od::document doc;
    if (parser.iterate(input).get(doc)) return false;
    read_plain(doc, env, reading);
    return true;
  } catch (const NotPlain&) {
    return false;
  } catch (const simdjson::simdjson_error&) {
    return false;  // none expected (only error-code calls are used); the exact reader decides
  }
}

bool read_fast(std::string_view text, const Runs& runs, Envelope& env, bool hold) {
  if (!runs.runs.empty()) {
    CutText cut = cut_runs(text, runs.runs);
    Reading reading{.cuts = &cut.cuts, .hold = hold};
    if (read_fast_from(cut.text, env, reading)) {
      env.cut_bytes = text.size() - cut.text.size();
      return true;
    }
    env = Envelope{};
  }
  // The page-side script ends each message with enough spaces for simdjson to read past
  // the end; another text (tests, a foreign sender) is copied to a padded buffer first.
  size_t spaces = 0;
  while (spaces < kIpcMessagePadding && spaces < text.size() && text[text.size() - 1 - spaces] == ' ') ++spaces;
  simdjson::padded_string copy;
  simdjson::padded_string_view input;
  if (spaces == kIpcMessagePadding) {
    input = simdjson::padded_string_view(text.data(), text.size() - spaces, text.size());
  } else {
    copy = simdjson::padded_string(text);
    input = copy;
  }
  Reading reading;
  return read_fast_from(input, env, reading);
}

bool read_slow(std::string_view text, Envelope& env) {
  // The envelope is one level above the arguments.
  JsonReadOptions options{.max_depth = kJsonDepthLimit + 1, .max_values = kMessageValueLimit};
  // A text that may pass the count is read for its envelope alone first: past a bound the
  // call is refused without a million values built for nothing.
  const bool wide = !surely_within_count(text);
  if (wide) options.max_build_depth = 1;
  BoundedJson read = read_bounded_json(text, options);
  if (wide && read.fault == JsonFault::None) {
    options.max_build_depth = JsonReadOptions{}.max_build_depth;
    read = read_bounded_json(text, options);
  }
  json& m = read.value;
  if (read.fault == JsonFault::NotJson || !m.is_object()) return false;
  for (auto& [name, slot] : {std::pair{"k", &env.k}, std::pair{"o", &env.o}, std::pair{"c", &env.c}, std::pair{"p", &env.p}}) {
    if (auto it = m.find(name); it != m.end()) *slot = std::move(*it);
  }
  if (read.fault != JsonFault::None) {
    // Only what came before the bound was passed was read: enough for the key and the command.
    env.past_bound = read.fault == JsonFault::TooDeep ? json_depth_text() : json_count_text();
    const auto& path = read.fault_path;
    if (path.size() >= 2 && path[0] == "p" && env.p && env.p->is_object()) env.bound_argument = path[1];
    return true;
  }
  if (auto b = m.find("b"); b != m.end()) {
    env.has_b = true;
    env.b_is_string = b->is_string();
    if (env.b_is_string) env.b_bytes = decode_bytes_payload(b->get_ref<const std::string&>());
  }
  return true;
}

std::optional<IpcMessage> message_of(Envelope& env, const std::string& key, std::shared_ptr<const void> owner) {
  if (!env.k || !env.k->is_string() || !same_key(env.k->get_ref<const std::string&>(), key)) return std::nullopt;
  if (!env.o || !env.o->is_string()) return std::nullopt;
  if (!env.c || !env.c->is_string()) return std::nullopt;
  IpcMessage out;
  out.origin = std::move(env.o->get_ref<std::string&>());
  out.command = std::move(env.c->get_ref<std::string&>());
  if (!env.past_bound.empty()) {
    out.payload.value = nullptr;
    out.payload.refusal = env.bound_argument
                              ? invalid_args_text(out.command, *env.bound_argument, env.past_bound)
                              : "invalid message for command `" + out.command + "`: " + env.past_bound;
    return out;
  }
  if (env.has_b) {
    if (!env.b_is_string) return std::nullopt;
    out.payload.is_bytes = true;
    out.payload.value = nullptr;
    out.payload.bytes = std::move(env.b_bytes);
  } else if (env.p) {
    out.payload.value = std::move(*env.p);
    if (!env.held.empty()) {
      out.payload.held = std::move(env.held);
      out.payload.text = std::move(owner);
    }
  } else {
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<IpcMessage> parse_ipc_message(std::string_view text, const std::string& key) {
  Envelope env;
  if (!read_fast(text, find_runs(text.data(), text.size()), env, false)) {
    env = Envelope{};
    if (!read_slow(text, env)) return std::nullopt;
  }
  return message_of(env, key, nullptr);
}

std::optional<IpcMessage> parse_ipc_message(IpcText message, const std::string& key, bool* large) {
  Envelope env;
  const char* p = message.c_string ? message.c_string : "";
  const Runs runs = find_runs(p, std::nullopt);
  const std::string_view text(p, runs.length);
  const bool fast = read_fast(text, runs, env, true);
  if (large) *large = text.size() > kLargeText || text.size() - (fast ? env.cut_bytes : 0) > kLargeValueText;
  if (!fast) {
    env = Envelope{};
    if (!read_slow(text, env)) return std::nullopt;
  }
  return message_of(env, key, std::move(message.owner));
}

}  // namespace orlim::fw
