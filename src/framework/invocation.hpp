// One IPC call as the invoke handler receives it, and the one-shot channel that answers it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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
};

// Answers the page's pending call exactly once, from any thread; the framework settles
// the promise on the GTK thread. A second answer is a broken internal rule and ends the
// process. Dropped unanswered, it rejects with a fixed text.
class Responder {
 public:
  using Sink = std::function<void(Result<json>)>;
  Responder() = default;
  explicit Responder(Sink sink);
  Responder(Responder&&) noexcept = default;
  // The call this responder held, if still unanswered, is dropped (rejected) first.
  Responder& operator=(Responder&& other) noexcept;
  ~Responder();

  void answer(Result<json> reply);
  void resolve(json value) { answer(std::move(value)); }
  void reject(std::string text) { answer(Error{std::move(text)}); }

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
void reply_string_result(Responder& r, Result<std::string> result);
void reply_bool_result(Responder& r, Result<bool> result);
void reply_unit_result(Responder& r, Result<void> result);
void reply_u64_result(Responder& r, Result<uint64_t> result);

}  // namespace orlim::fw
