// One IPC call as the invoke handler receives it, and the one-shot channel that answers it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "framework/window.hpp"

namespace orlim::fw {

using json = nlohmann::json;

class App;
using AppHandle = std::shared_ptr<App>;

// The call's arguments: a JSON value (normally an object of named arguments) or raw bytes.
struct Payload {
  bool is_bytes = false;
  json value = json::object();
  std::vector<uint8_t> bytes;
  // Not empty: the payload could not be read (nested past the bound); after the access
  // check the call answers this text and nothing runs.
  std::string refusal;

  // Long string members of an object `value` that were left in the message's text rather
  // than copied (an upload chunk is megabytes). In `value` such a member is an empty
  // string; the text readers of framework/args.hpp read it from here, and `materialize`
  // puts the texts into `value` for a reader of `value` itself. `text` keeps them valid.
  struct HeldText {
    std::string key;
    std::string_view text;
  };
  std::vector<HeldText> held;
  std::shared_ptr<const void> text;
  // Let go with the payload by whoever holds it last, when the call is over: the framework
  // gives a large message's memory back to the system then.
  std::shared_ptr<const void> on_release;

  // The held text of member `key`, if it is one.
  const std::string_view* held_text(std::string_view key) const {
    for (const auto& h : held) {
      if (h.key == key) return &h.text;
    }
    return nullptr;
  }
  void materialize() {
    for (const auto& h : held) value[h.key] = std::string(h.text);
    held.clear();
    text.reset();
  }
};

// A success value already written as JSON text, with the reply's envelope around it.
// Shared and immutable: a cached value is written once when it changes and handed to
// every caller without a copy, and a listing too large to hold as a tree of values is
// written straight to text. Made off the GTK thread, it reaches the page as it is.
class ReplyText {
 public:
  // `value_json` is one JSON value as a JSON writer wrote it.
  static ReplyText of_value(std::string value_json);
  std::string_view value() const;
  // What the page-side script settles its promise from.
  const std::shared_ptr<const std::string>& wire() const { return wire_; }

 private:
  explicit ReplyText(std::shared_ptr<const std::string> wire) : wire_(std::move(wire)) {}
  std::shared_ptr<const std::string> wire_;
};

// Answers the page's pending call exactly once, from any thread; the framework settles
// the promise on the GTK thread. A second answer is a broken internal rule and ends the
// process. Dropped unanswered, it rejects with a fixed text.
class Responder {
 public:
  using Sink = std::function<void(Result<json>)>;
  // Takes a reply written as text; without one, such a reply reaches `Sink` parsed back.
  using TextSink = std::function<void(ReplyText)>;
  Responder() = default;
  explicit Responder(Sink sink, TextSink text_sink = nullptr);
  Responder(Responder&&) noexcept = default;
  // The call this responder held, if still unanswered, is dropped (rejected) first.
  Responder& operator=(Responder&& other) noexcept;
  ~Responder();

  void answer(Result<json> reply);
  void resolve(json value) { answer(std::move(value)); }
  void reject(std::string text) { answer(Error{std::move(text)}); }
  void answer_text(ReplyText reply);
  // Whether a call is behind it that has not been answered yet.
  bool waiting() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

inline constexpr const char* kDroppedReplyText = "the command ended without an answer";

struct Invocation {
  std::string command;
  Payload payload;
  Window window;  // null when the caller is not a web view of one of our windows
  AppHandle app;
  Responder responder;
};

// Answer operations: a success value of its kind or the command's error text.
void reply_json_result(Responder& r, Result<json> result);
void reply_text_result(Responder& r, Result<ReplyText> result);
void reply_string_result(Responder& r, Result<std::string> result);
void reply_bool_result(Responder& r, Result<bool> result);
void reply_unit_result(Responder& r, Result<void> result);
void reply_u64_result(Responder& r, Result<uint64_t> result);

}  // namespace orlim::fw
