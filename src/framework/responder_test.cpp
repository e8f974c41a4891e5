#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "framework/invocation.hpp"

namespace orlim::fw {
namespace {

struct Sunk {
  std::vector<std::string> answers;  // "ok <json>" or "err <text>"
  Responder::Sink sink() {
    return [this](Result<json> r) { answers.push_back(r ? "ok " + r->dump() : "err " + r.error()); };
  }
};

TEST(Responder, AnswerOperationsSendTheirKind) {
  struct Row {
    const char* name;
    std::function<void(Responder&)> answer;
    std::string want;
  };
  std::vector<Row> rows = {
      {"json object, keys sorted", [](Responder& r) { reply_json_result(r, json{{"b", 1}, {"a", 2}}); },
       "ok {\"a\":2,\"b\":1}"},
      {"json error", [](Responder& r) { reply_json_result(r, Error{"busy"}); }, "err busy"},
      {"text", [](Responder& r) { reply_string_result(r, std::string("hi")); }, "ok \"hi\""},
      {"text error", [](Responder& r) { reply_string_result(r, Error{"no"}); }, "err no"},
      {"bool", [](Responder& r) { reply_bool_result(r, false); }, "ok false"},
      {"nothing", [](Responder& r) { reply_unit_result(r, {}); }, "ok null"},
      {"nothing, error", [](Responder& r) { reply_unit_result(r, Error{"no download in progress"}); },
       "err no download in progress"},
      {"u64 beyond 2^53", [](Responder& r) { reply_u64_result(r, uint64_t{18446744073709551615u}); },
       "ok 18446744073709551615"},
  };
  for (const auto& row : rows) {
    Sunk s;
    {
      Responder r(s.sink());
      row.answer(r);
    }
    EXPECT_EQ(s.answers, std::vector<std::string>{row.want}) << row.name;
  }
}

TEST(Responder, ReplyTextGoesToTheTextSinkAsItIs) {
  Sunk s;
  std::vector<std::shared_ptr<const std::string>> texts;
  const ReplyText reply = ReplyText::of_value(R"({"b":[1,2]})");
  {
    Responder r(s.sink(), [&](ReplyText t) { texts.push_back(t.wire()); });
    reply_text_result(r, reply);
  }
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], reply.wire()) << "the same text, not a copy";
  EXPECT_EQ(s.answers, std::vector<std::string>{});
}

TEST(Responder, ReplyTextWithoutATextSinkIsParsedBack) {
  struct Row {
    const char* name;
    Result<ReplyText> reply;
    std::string want;
  };
  const Row rows[] = {
      {"a value", ReplyText::of_value(R"({"b":1,"a":[true,null]})"), R"(ok {"a":[true,null],"b":1})"},
      {"an error", Error{"busy"}, "err busy"},
      {"not JSON", ReplyText::of_value("{"), "err the reply text is not JSON"},
  };
  for (const auto& row : rows) {
    Sunk s;
    {
      Responder r(s.sink());
      reply_text_result(r, row.reply);
    }
    EXPECT_EQ(s.answers, std::vector<std::string>{row.want}) << row.name;
  }
}

TEST(Responder, DroppedUnansweredRejectsWithTheFixedText) {
  Sunk s;
  { Responder r(s.sink()); }
  EXPECT_EQ(s.answers, std::vector<std::string>{"err the command ended without an answer"});
}

TEST(Responder, MovedResponderAnswersOnceFromTheNewOwner) {
  Sunk s;
  {
    Responder a(s.sink());
    Responder b(std::move(a));
    std::thread([r = std::move(b)]() mutable { r.resolve(1); }).join();
  }
  EXPECT_EQ(s.answers, std::vector<std::string>{"ok 1"});
}

TEST(Responder, ReplacedUnansweredRejectsOnceAndTheNewCallStaysOpen) {
  Sunk first, second;
  {
    Responder r(first.sink());
    r = Responder(second.sink());
    EXPECT_EQ(first.answers, std::vector<std::string>{"err the command ended without an answer"});
    EXPECT_EQ(second.answers, std::vector<std::string>{});
    r.resolve(2);
  }
  EXPECT_EQ(first.answers, std::vector<std::string>{"err the command ended without an answer"});
  EXPECT_EQ(second.answers, std::vector<std::string>{"ok 2"});
}

TEST(ResponderDeathTest, SecondAnswerEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Responder r([](Result<json>) {});
        r.resolve(1);
        r.reject("again");
      },
      "answered the same call twice");
}

}  // namespace
}  // namespace orlim::fw
