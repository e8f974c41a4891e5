#include <gtest/gtest.h>

#include "framework/asset_scheme.hpp"
#include "framework/events.hpp"
#include "framework/ipc_protocol.hpp"

namespace orlim::fw {
namespace {

const std::string kKey = "0123456789abcdef0123456789abcdef";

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

  auto list = parse_ipc_message(R"({"k":")" + kKey + R"(","o":"https://a.example","c":"a","p":[1]})", kKey);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->payload.value, json::array({1}));

  auto bytes = parse_ipc_message(R"({"k":")" + kKey + R"(","o":"https://a.example","c":"a","b":"AQID/w=="})", kKey);
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(bytes->payload.is_bytes);
  EXPECT_EQ(bytes->payload.bytes, (std::vector<uint8_t>{1, 2, 3, 255}));
}

TEST(IpcProtocol, KeysAreFreshAnd128Bits) {
  auto a = new_ipc_key(), b = new_ipc_key();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  auto script = ipc_script(a);
  EXPECT_NE(script.find(a), std::string::npos);
  EXPECT_EQ(script.find("@ORLIM_"), std::string::npos);
}

TEST(IpcProtocol, RepliesAreCompactWithSortedKeys) {
  EXPECT_EQ(encode_reply(json{{"zeta", 1}, {"alpha", {{"b", true}, {"a", nullptr}}}}),
            R"({"v":{"alpha":{"a":null,"b":true},"zeta":1}})");
  EXPECT_EQ(encode_reply(Error{"Command x not found"}), R"({"e":"Command x not found"})");
  // A value the writer refuses answers the writer's error instead.
  auto bad = json::parse(encode_reply(json(std::string("\xff"))));
  ASSERT_TRUE(bad.contains("e"));
  EXPECT_NE(bad["e"].get<std::string>().find("UTF-8"), std::string::npos);
}

TEST(IpcProtocol, DeliveryKeepsThePayloadTextAsWritten) {
  EXPECT_EQ(encode_delivery("orlim://update-progress", R"({"received":1,"total":2,"percent":50})", {3, 4}),
            R"({"event":"orlim://update-progress","ids":[3,4],"payload":{"received":1,"total":2,"percent":50}})");
}

TEST(EventNames, LettersDigitsAndFourMarks) {
  struct Row {
    const char* name;
    bool ok;
  };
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
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 2}));
}

TEST(AssetScheme, RequestPathOfAnAddress) {
  struct Row {
    const char* uri;
    std::optional<std::string> want;
  };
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
