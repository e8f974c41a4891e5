#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "framework/invocation.hpp"

namespace orlim::fw {

struct Responder::State {
  std::mutex mu;
  Sink sink;
  TextSink text_sink;
  bool answered = false;
};

Responder::Responder(Sink sink, TextSink text_sink) : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
  state_->text_sink = std::move(text_sink);
}

Responder::~Responder() {
  if (!state_) return;
  Sink sink;
  {
    std::lock_guard lock(state_->mu);
    if (state_->answered) return;
    state_->answered = true;
    sink = std::move(state_->sink);
  }
  if (sink) sink(Error{kDroppedReplyText});
}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    Responder dropped(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

namespace {

// Takes the sinks of the one answer a call gets.
void claim(Responder::State& state, Responder::Sink& sink, Responder::TextSink& text_sink) {
  std::lock_guard lock(state.mu);
  if (state.answered) {
    std::fputs("fatal: a command answered the same call twice\n", stderr);
    std::abort();
  }
  state.answered = true;
  sink = std::move(state.sink);
  text_sink = std::move(state.text_sink);
}

}  // namespace

void Responder::answer(Result<json> reply) {
  if (!state_) return;  // an empty (moved-from or default) responder has no call behind it
  Sink sink;
  TextSink text_sink;
  claim(*state_, sink, text_sink);
  if (sink) sink(std::move(reply));
}

void Responder::answer_text(ReplyText reply) {
  if (!state_) return;
  Sink sink;
  TextSink text_sink;
  claim(*state_, sink, text_sink);
  if (text_sink) return text_sink(std::move(reply));
  if (!sink) return;
  json value = json::parse(reply.value(), nullptr, false);
  if (value.is_discarded()) return sink(Error{"the reply text is not JSON"});
  sink(std::move(value));
}

bool Responder::waiting() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mu);
  return !state_->answered;
}

void reply_json_result(Responder& r, Result<json> result) { r.answer(std::move(result)); }

void reply_text_result(Responder& r, Result<ReplyText> result) {
  if (!result) return r.reject(result.error());
  r.answer_text(std::move(result).value());
}

void reply_string_result(Responder& r, Result<std::string> result) {
  if (!result) return r.reject(result.error());
  r.resolve(json(std::move(result).value()));
}

void reply_bool_result(Responder& r, Result<bool> result) {
  if (!result) return r.reject(result.error());
  r.resolve(json(*result));
}

void reply_unit_result(Responder& r, Result<void> result) {
  if (!result) return r.reject(result.error());
  r.resolve(json(nullptr));
}

void reply_u64_result(Responder& r, Result<uint64_t> result) {
  if (!result) return r.reject(result.error());
  r.resolve(json(*result));
}

}  // namespace orlim::fw
