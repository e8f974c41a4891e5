/*
 * Checks the argument readers against a shared table of payloads and exact outcome texts. Each row
 * names a reader, a command, a key and a payload, and the outcome helpers flatten the typed result
 * into one line that can be compared. The same rows are then run through the view, taking and
 * held-text variants, which must agree with the copying readers, and pointer comparisons show that
 * no copy was made. Two closing tests cover managed state and the calling window with fakes.
 */
#include "framework/args.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "testing/fakes.hpp"

namespace orlim::fw {
namespace {

// Takes the payload as JSON text, so numbers get the same stored kind as parsed messages: 5
// becomes unsigned, -5 signed and 3.0 a float. Malformed text makes json::parse throw and fails
// the test.
Invocation call(const std::string& command, const char* payload_json) {
  Invocation inv;
  inv.command = command;
  inv.payload.value = json::parse(payload_json);
  return inv;
}

// The JSON value is null here, as for a payload without members. A reader that skipped the
// is_bytes test would report the key as absent, which the bytes rows would catch.
Invocation bytes_call(const std::string& command) {
  Invocation inv;
  inv.command = command;
  inv.payload.is_bytes = true;
  inv.payload.value = json();
  inv.payload.bytes = {1, 2, 3};
  return inv;
}

// One reader's outcome as a line: "= <value as JSON>", "= none" or "! <error text>".
template <class T>
std::string outcome(const Result<T>& r) {
  if (!r) return "! " + r.error();
  // Dumping as JSON keeps kinds apart: the string "80" shows its quotes, the number 80 does not,
  // and a double shows as 800.0. Infinity has no JSON form and is dumped as null.
  return "= " + json(*r).dump();
}
// Overload resolution prefers this more specialized template for optional results. An empty
// optional prints as "none" without quotes or JSON, so it cannot be confused with a value that
// dumps as null.
template <class T>
std::string outcome(const Result<std::optional<T>>& r) {
  if (!r) return "! " + r.error();
  if (!*r) return "= none";
  return "= " + json(**r).dump();
}

using Reader = std::function<std::string(const Invocation&, const char*)>;

const std::map<std::string, Reader>& readers() {
  // A function-local static is built on first use, so it does not depend on the initialization
  // order of other globals. A question mark in a key marks the optional form of a reader. The
  // generic lambdas give readers with different result types one common signature.
  static const std::map<std::string, Reader> table = {
      {"text", [](auto& i, auto k) { return outcome(read_text_arg(i, k)); }},
      {"text?", [](auto& i, auto k) { return outcome(read_optional_text_arg(i, k)); }},
      {"texts", [](auto& i, auto k) { return outcome(read_text_list_arg(i, k)); }},
      {"u16", [](auto& i, auto k) { return outcome(read_u16_arg(i, k)); }},
      {"u16?", [](auto& i, auto k) { return outcome(read_optional_u16_arg(i, k)); }},
      {"u32", [](auto& i, auto k) { return outcome(read_u32_arg(i, k)); }},
      {"u32?", [](auto& i, auto k) { return outcome(read_optional_u32_arg(i, k)); }},
      {"u64", [](auto& i, auto k) { return outcome(read_u64_arg(i, k)); }},
      {"u64?", [](auto& i, auto k) { return outcome(read_optional_u64_arg(i, k)); }},
      {"size?", [](auto& i, auto k) { return outcome(read_optional_size_arg(i, k)); }},
      {"f64", [](auto& i, auto k) { return outcome(read_f64_arg(i, k)); }},
      {"f64?", [](auto& i, auto k) { return outcome(read_optional_f64_arg(i, k)); }},
      {"f32?", [](auto& i, auto k) { return outcome(read_optional_f32_arg(i, k)); }},
      {"bool", [](auto& i, auto k) { return outcome(read_bool_arg(i, k)); }},
      {"bool?", [](auto& i, auto k) { return outcome(read_optional_bool_arg(i, k)); }},
  };
  return table;
}

// One case of the table. The reader field has to match a key of readers(), and expected holds the
// whole outcome line, including the "= " or "! " prefix.
struct Row {
  const char* name;
  const char* reader;
  const char* command;
  const char* key;
  const char* payload;  // JSON text; nullptr for a raw-bytes payload
  // A std::string and not a pointer, so the comparison with the reader's result is by content.
  std::string expected;
};

class ArgReaders : public ::testing::TestWithParam<Row> {};

TEST_P(ArgReaders, ReadsOrRefuses) {
  const Row& row = GetParam();
  // A null payload pointer selects the bytes form; the text "null" is something else, a JSON
  // payload whose value is null.
  Invocation inv = row.payload ? call(row.command, row.payload) : bytes_call(row.command);
  // Using at() means that a misspelled reader name throws and fails the row, whereas operator[] is
  // not available on this const map.
  EXPECT_EQ(readers().at(row.reader)(inv, row.key), row.expected);
}

// The rows feed four tests, so a new text or list row is also run through the view, taking and
// held readers it applies to. Expected errors are compared in full, which makes the wording part
// of the contract. The row with 1e300 expects "= null" because the value saturates to infinity,
// which JSON cannot express; the row with 3.0 is refused because the stored kind counts, not the
// absence of a fraction.
const Row kRows[] = {
    // Text and the absent / null rules.
    {"text_present", "text", "tts_speak", "text", R"({"text":"salam"})", R"(= "salam")"},
    {"text_missing", "text", "tts_speak", "text", R"({"lang":"fa"})",
     "! invalid args `text` for command `tts_speak`: command tts_speak missing required key text"},
    {"text_null_is_type_error", "text", "tts_speak", "text", R"({"text":null})",
     "! invalid args `text` for command `tts_speak`: invalid type: null, expected a string"},
    {"text_number", "text", "orlim_update_chunk", "data", R"({"data":12})",
     "! invalid args `data` for command `orlim_update_chunk`: invalid type: integer `12`, expected a string"},
    {"text_object", "text", "fm_list", "path", R"({"path":{"a":1}})",
     "! invalid args `path` for command `fm_list`: invalid type: a map, expected a string"},
    {"text_empty_string_is_a_value", "text", "fm_list", "path", R"({"path":""})", R"(= "")"},
    {"optional_text_absent", "text?", "tts_speak", "lang", R"({"text":"x"})", "= none"},
    {"optional_text_null", "text?", "tts_speak", "lang", R"({"lang":null})", "= none"},
    {"optional_text_wrong_type", "text?", "tts_speak", "lang", R"({"lang":true})",
     "! invalid args `lang` for command `tts_speak`: invalid type: boolean `true`, expected a string"},
    {"extra_members_ignored", "text", "fm_list", "path", R"({"path":"/tmp","other":5,"Path":"no"})",
     R"(= "/tmp")"},
    {"key_is_case_sensitive", "text", "fm_list", "path", R"({"Path":"/tmp"})",
     "! invalid args `path` for command `fm_list`: command fm_list missing required key path"},

    // A payload that is not an object: every argument is absent.
    {"array_payload_required", "text", "fm_list", "path", R"(["/tmp"])",
     "! invalid args `path` for command `fm_list`: command fm_list missing required key path"},
    {"string_payload_required", "u32", "pty_kill", "id", R"("7")",
     "! invalid args `id` for command `pty_kill`: command pty_kill missing required key id"},
    {"null_payload_optional", "u16?", "pty_spawn", "cols", "null", "= none"},
    {"number_payload_optional", "bool?", "sysmon_kill", "tree", "5", "= none"},

    // A raw-bytes payload fails required and optional arguments alike.
    {"bytes_required", "text", "orlim_update_chunk", "data", nullptr,
     "! invalid args `data` for command `orlim_update_chunk`: command orlim_update_chunk expected a value "
     "for key data but the IPC call used a bytes payload"},
    {"bytes_optional", "text?", "tts_speak", "lang", nullptr,
     "! invalid args `lang` for command `tts_speak`: command tts_speak expected a value for key lang but "
     "the IPC call used a bytes payload"},
    {"bytes_optional_number", "f32?", "tts_speak", "rate", nullptr,
     "! invalid args `rate` for command `tts_speak`: command tts_speak expected a value for key rate but "
     "the IPC call used a bytes payload"},

    // Unsigned integers: JSON integers in range only.
    {"u16_max", "u16", "pty_resize", "cols", R"({"cols":65535})", "= 65535"},
    {"u16_zero", "u16", "pty_resize", "cols", R"({"cols":0})", "= 0"},
    {"u16_too_big", "u16", "pty_resize", "cols", R"({"cols":70000})",
     "! invalid args `cols` for command `pty_resize`: invalid value: integer `70000`, expected u16"},
    {"u16_negative", "u16", "pty_resize", "cols", R"({"cols":-1})",
     "! invalid args `cols` for command `pty_resize`: invalid value: integer `-1`, expected u16"},
    {"u16_fraction", "u16", "pty_resize", "cols", R"({"cols":2.5})",
     "! invalid args `cols` for command `pty_resize`: invalid type: floating point `2.5`, expected u16"},
    {"u16_whole_float_is_still_a_fraction_type", "u16", "pty_resize", "cols", R"({"cols":3.0})",
     "! invalid args `cols` for command `pty_resize`: invalid type: floating point `3.0`, expected u16"},
    {"u16_numeric_string", "u16", "pty_resize", "cols", R"({"cols":"80"})",
     "! invalid args `cols` for command `pty_resize`: invalid type: a string, expected u16"},
    {"u16_null_required", "u16", "pty_resize", "rows", R"({"rows":null})",
     "! invalid args `rows` for command `pty_resize`: invalid type: null, expected u16"},
    {"optional_u16_too_big", "u16?", "fw_set_rule", "port", R"({"port":65536})",
     "! invalid args `port` for command `fw_set_rule`: invalid value: integer `65536`, expected u16"},
    {"optional_u16_given", "u16?", "pty_spawn", "cols", R"({"cols":80})", "= 80"},
    {"u32_max", "u32", "sysmon_kill", "pid", R"({"pid":4294967295})", "= 4294967295"},
    {"u32_too_big", "u32", "sysmon_kill", "pid", R"({"pid":4294967296})",
     "! invalid args `pid` for command `sysmon_kill`: invalid value: integer `4294967296`, expected u32"},
    {"optional_u32_negative", "u32?", "sysmon_kill", "pid", R"({"pid":-5})",
     "! invalid args `pid` for command `sysmon_kill`: invalid value: integer `-5`, expected u32"},
    {"u64_max", "u64", "orlim_update_begin", "total", R"({"total":18446744073709551615})",
     "= 18446744073709551615"},
    {"u64_negative", "u64", "orlim_update_begin", "total", R"({"total":-1})",
     "! invalid args `total` for command `orlim_update_begin`: invalid value: integer `-1`, expected u64"},
    {"optional_u64_fraction", "u64?", "orlim_plenor_begin", "total", R"({"total":1.5})",
     "! invalid args `total` for command `orlim_plenor_begin`: invalid type: floating point `1.5`, expected "
     "u64"},
    {"optional_u64_null", "u64?", "orlim_plenor_begin", "total", R"({"total":null})", "= none"},
    {"size_given", "size?", "fm_search", "limit", R"({"limit":20})", "= 20"},
    {"size_negative", "size?", "fm_search", "limit", R"({"limit":-20})",
     "! invalid args `limit` for command `fm_search`: invalid value: integer `-20`, expected usize"},

    // Numbers: integer or fraction.
    {"f64_integer", "f64", "orlim_window_ctl", "width", R"({"width":800})", "= 800.0"},
    {"f64_fraction", "f64?", "orlim_window_ctl", "width", R"({"width":800.5})", "= 800.5"},
    {"f64_string", "f64?", "orlim_window_ctl", "height", R"({"height":"600"})",
     "! invalid args `height` for command `orlim_window_ctl`: invalid type: a string, expected f64"},
    {"f32_fraction", "f32?", "tts_speak", "rate", R"({"rate":1.5})", "= 1.5"},
    {"f32_beyond_range_is_infinite", "f32?", "tts_speak", "rate", R"({"rate":1e300})", "= null"},
    {"f32_boolean", "f32?", "tts_speak", "rate", R"({"rate":false})",
     "! invalid args `rate` for command `tts_speak`: invalid type: boolean `false`, expected f32"},

    // Booleans.
    {"bool_true", "bool", "rt_protect", "on", R"({"on":true})", "= true"},
    {"bool_number", "bool", "rt_protect", "on", R"({"on":1})",
     "! invalid args `on` for command `rt_protect`: invalid type: integer `1`, expected a boolean"},
    {"bool_null_required", "bool", "rt_protect", "on", R"({"on":null})",
     "! invalid args `on` for command `rt_protect`: invalid type: null, expected a boolean"},
    {"optional_bool_absent", "bool?", "sysmon_kill", "tree", R"({"pid":9})", "= none"},

    // Lists of texts.
    {"texts_given", "texts", "fm_trash", "paths", R"({"paths":["/a","/b"]})", R"(= ["/a","/b"])"},
    {"texts_empty", "texts", "fm_trash", "paths", R"({"paths":[]})", "= []"},
    {"texts_not_a_list", "texts", "fm_trash", "paths", R"({"paths":"/a"})",
     "! invalid args `paths` for command `fm_trash`: invalid type: a string, expected a sequence of strings"},
    {"texts_bad_member", "texts", "fm_move", "sources", R"({"sources":["/a",2]})",
     "! invalid args `sources` for command `fm_move`: invalid type: integer `2`, expected a string"},
};

// The row names become part of the test names, so they must be unique and consist of letters,
// digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Table, ArgReaders, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The view readers answer every text row exactly as the copying readers, and their value
// is the payload's own text, not a copy of it.
TEST(ArgReaderViews, SameOutcomesAsTheCopyingReaders) {
  for (const Row& row : kRows) {
    std::string reader = row.reader;
    // Only text rows have a view counterpart; rows for numbers, booleans and lists are passed
    // over.
    if (reader != "text" && reader != "text?") continue;
    // The invocation is a named local, not a temporary, since the view returned by the reader
    // points into its payload while outcome formats it.
    Invocation inv = row.payload ? call(row.command, row.payload) : bytes_call(row.command);
    std::string got = reader == "text" ? outcome(read_text_view_arg(inv, row.key))
                                       : outcome(read_optional_text_view_arg(inv, row.key));
    // The row name is added to the message because one test covers many rows and the line number
    // alone would not tell which failed.
    EXPECT_EQ(got, row.expected) << row.name;
  }
  Invocation inv = call("orlim_update_chunk", R"({"data":"QUJD"})");
  auto view = read_text_view_arg(inv, "data");
  ASSERT_TRUE(view.ok());
  // Equal addresses prove that the view refers to the payload's own characters; comparing contents
  // would also pass for a view of some copy.
  EXPECT_EQ(view->data(), inv.payload.value["data"].get_ref<const std::string&>().data());
}

// The taking readers answer every text row exactly as the copying readers, and what they
// hand out is the payload's own text, moved, not a copy of it.
TEST(ArgReaderMoves, SameOutcomesAsTheCopyingReaders) {
  for (const Row& row : kRows) {
    std::string reader = row.reader;
    // Lists join the text rows here, since there is a taking reader for lists but no view reader.
    if (reader != "text" && reader != "text?" && reader != "texts") continue;
    // Built anew for each row, because a taking reader changes the payload it reads.
    Invocation inv = row.payload ? call(row.command, row.payload) : bytes_call(row.command);
    std::string got = reader == "text"    ? outcome(take_text_arg(inv, row.key))
                      : reader == "text?" ? outcome(take_optional_text_arg(inv, row.key))
                                          : outcome(take_text_list_arg(inv, row.key));
    EXPECT_EQ(got, row.expected) << row.name;
  }
  // One mebibyte forces the string onto the heap, where a move hands over the buffer and the
  // address survives. A short string may sit inside the string object itself, and moving it would
  // copy the characters to a new address even though the move worked.
  std::string big(1 << 20, 'Q');
  Invocation inv = call("orlim_update_chunk", "{}");
  inv.payload.value["data"] = big;
  inv.payload.value["paths"] = json::array({big});
  // Both addresses are noted before the readers run, as afterwards the payload's strings have
  // given up their buffers.
  const char* text_at = inv.payload.value["data"].get_ref<const std::string&>().data();
  const char* item_at = inv.payload.value["paths"][0].get_ref<const std::string&>().data();
  auto text = take_text_arg(inv, "data");
  auto list = take_text_list_arg(inv, "paths");
  ASSERT_TRUE(text.ok());
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(*text, big);
  EXPECT_EQ(text->data(), text_at);
  // The address of the item shows that the strings inside the list were moved as well, not only
  // the list around them.
  EXPECT_EQ(list->at(0).data(), item_at);
}

// The same payload with each string member left in a text of its own, as the message
// parser leaves long ones in the message.
Invocation held_call(const Invocation& plain) {
  // Works on a copy of the plain invocation, so the caller can still read the original for
  // comparison. Payloads in bytes or without an object have no members to hold and come back
  // unchanged.
  Invocation inv;
  inv.command = plain.command;
  inv.payload = plain.payload;
  if (inv.payload.is_bytes || !inv.payload.value.is_object()) return inv;
  auto texts = std::make_shared<std::vector<std::string>>();
  // Reserving up front keeps push_back from reallocating. The held entries are views into these
  // strings, and a short string stores its characters inside the object, so moving the vector's
  // elements would leave earlier views dangling. The member count is an upper bound for the number
  // of strings.
  texts->reserve(inv.payload.value.size());
  for (auto& [key, value] : inv.payload.value.items()) {
    if (!value.is_string()) continue;
    texts->push_back(std::move(value.get_ref<std::string&>()));
    // The member remains as a string without its content, because or_held consults the held texts
    // only when the value is a string. A reader that ignored them would return this placeholder,
    // and the comparison would fail.
    value = std::string();
    inv.payload.held.push_back({key, texts->back()});
  }
  // The payload shares ownership of the vector, which keeps the views valid after this function
  // returns and its local pointer is gone.
  inv.payload.text = texts;
  return inv;
}

// Every reader answers a held member as it answers the member itself, and the view
// readers hand out the held text, not a copy.
TEST(ArgReaderHeld, SameOutcomesAsThePayloadsOwnValues) {
  // Adds the view and taking readers to the common table. The taking ones need a non-const
  // invocation, and the const_cast is valid because the loop below passes them local objects that
  // are not const.
  const std::map<std::string, Reader> texts = {
      {"view", [](auto& i, auto k) { return outcome(read_text_view_arg(i, k)); }},
      {"view?", [](auto& i, auto k) { return outcome(read_optional_text_view_arg(i, k)); }},
      {"take", [](auto& i, auto k) { return outcome(take_text_arg(const_cast<Invocation&>(i), k)); }},
      {"take?", [](auto& i, auto k) { return outcome(take_optional_text_arg(const_cast<Invocation&>(i), k)); }},
  };
  for (const Row& row : kRows) {
    // Every row meets every reader, also those of another type. A u16 reader on a held string must
    // report "a string" exactly as it does for the plain value, so type errors are compared along
    // with successes.
    for (const auto* table : {&readers(), &texts}) {
      for (const auto& [name, read] : *table) {
        // Both invocations are rebuilt for each reader, since a taking reader would leave an
        // emptied text for the next one.
        Invocation plain = row.payload ? call(row.command, row.payload) : bytes_call(row.command);
        Invocation held = held_call(plain);
        // The plain outcome is the reference instead of row.expected, which was written for the
        // one reader named in the row.
        EXPECT_EQ(read(held, row.key), read(plain, row.key)) << row.name << " with " << name;
      }
    }
  }
  // Only "data" is a string, so it becomes the single held entry at index 0, while the number "n"
  // stays in the value.
  Invocation inv = held_call(call("orlim_update_chunk", R"({"data":"QUJD","n":1})"));
  auto view = read_text_view_arg(inv, "data");
  ASSERT_TRUE(view.ok());
  EXPECT_EQ(view->data(), inv.payload.held.at(0).text.data());
  // Materialized, the values hold the texts again and nothing is held.
  inv.payload.materialize();
  EXPECT_EQ(inv.payload.value, (json{{"data", "QUJD"}, {"n", 1}}));
  EXPECT_TRUE(inv.payload.held.empty());
  // With nothing held any more, this read goes through the ordinary value path and must still find
  // the same text.
  EXPECT_EQ(outcome(read_text_arg(inv, "data")), R"(= "QUJD")");
}

// The default of 7 lets the test recognize that the object it gets back is the one registered.
struct SomeState {
  int value = 7;
};

TEST(ManagedState, MissingStateNamesKeyThenCommand) {
  auto app = std::make_shared<testing::FakeApp>();
  Invocation inv = call("sysmon_kill", R"({"pid":9})");
  // The app is set but holds no state of this type yet, so the error comes from the lookup itself
  // and not from an absent app.
  inv.app = app;
  auto missing = read_state<SomeState>(inv, "state");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "state not managed for field `state` on command `sysmon_kill`. You must call `.manage()` before "
            "using this command");

  // Managing the state afterwards and repeating the same read shows that the lookup happens on
  // each call and that the earlier failure was not remembered.
  app->registry.manage(std::make_shared<SomeState>());
  auto found = read_state<SomeState>(inv, "state");
  ASSERT_TRUE(found);
  EXPECT_EQ((*found)->value, 7);
}

TEST(CallingWindow, PresentOrNotAWindow) {
  // No window is assigned at first, which stands for a call from something other than a window.
  // The payload plays no part in this reader.
  Invocation inv = call("orlim_app_ready", "{}");
  auto none = read_calling_window(inv);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "current webview is not a WebviewWindow");

  auto window = std::make_shared<testing::FakeWindow>("main");
  inv.window = window;
  auto got = read_calling_window(inv);
  ASSERT_TRUE(got);
  // The handle must be the very window set on the invocation, so the pointers are compared and not
  // the labels.
  EXPECT_EQ(got->get(), window.get());
}

}  // namespace
}  // namespace orlim::fw
