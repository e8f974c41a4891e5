/*
 * Builds the texts the shell hands to its pages: the page-side script with a fresh key written in,
 * the replies to calls, and the scripts that deliver events. A reply is an object with one member,
 * `v` for a value or `e` for an error text. encode_delivery and delivery_script both start from
 * delivery_head, so the page's `deliver` gets the same text whichever of them built it.
 */
#include "framework/ipc_protocol.hpp"

#include <sys/random.h>

#include <cstdio>
#include <cstdlib>

#include "base/bounded_json.hpp"
#include "framework/ipc_script.hpp"

namespace orlim::fw {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a marker inside `to` is not replaced again and
  // the loop ends.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string new_ipc_key() {
  unsigned char raw[16];
  size_t got = 0;
  // getrandom may give fewer bytes than asked for, so the loop goes on from `got` until all 16 are
  // filled.
  while (got < sizeof raw) {
    ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
    if (n < 0) {
      std::fputs("fatal: no random bytes for the IPC key\n", stderr);
      std::abort();
    }
    got += static_cast<size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string key;
  for (unsigned char b : raw) {
    // High half first: the byte 0x3c gives "3c".
    key += hex[b >> 4];
    key += hex[b & 15];
  }
  return key;
}

std::string ipc_script(const std::string& key) {
  std::string text(kIpcScriptTemplate);
  replace_all(text, "@ORLIM_IPC_KEY@", key);
  replace_all(text, "@ORLIM_IPC_HANDLER@", kIpcHandlerName);
  replace_all(text, "@ORLIM_IPC_PADDING@", std::to_string(kIpcMessagePadding));
  replace_all(text, "@ORLIM_JSON_DEPTH@", std::to_string(kJsonDepthLimit));
  return text;
}

namespace {

constexpr std::string_view kValueHead = "{\"v\":";
constexpr std::string_view kValueTail = "}";

}  // namespace

ReplyText ReplyText::of_value(std::string value_json) {
  // In place when the text has room to spare: a large listing is not copied again.
  value_json.insert(0, kValueHead);
  value_json += kValueTail;
  return ReplyText(std::make_shared<const std::string>(std::move(value_json)));
}

// Undoes of_value by length alone: `{"v":12}` gives `12`. The view points into the text `wire_`
// owns and must not outlive it.
std::string_view ReplyText::value() const {
  const std::string_view wire = *wire_;
  return wire.substr(kValueHead.size(), wire.size() - kValueHead.size() - kValueTail.size());
}

std::string encode_reply(const Result<json>& reply) {
  if (reply.ok()) {
    try {
      // Written in place rather than wrapped in an object, which would copy the value.
      return std::string(kValueHead) + reply->dump() + std::string(kValueTail);
    } catch (const json::exception& e) {
      // With `replace`, ill-formed bytes become U+FFFD, so writing the error text does not throw
      // as the value did.
      return json{{"e", e.what()}}.dump(-1, ' ', false, json::error_handler_t::replace);
    }
  }
  return json{{"e", reply.error()}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {

std::string delivery_head(const std::string& event, const std::vector<int>& ids) {
  return "{\"event\":" + json(event).dump(-1, ' ', false, json::error_handler_t::replace) + ",\"ids\":" + json(ids).dump() +
         ",\"payload\":";
}

std::string quoted(const std::string& text) { return json(text).dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

std::string encode_delivery(const std::string& event, const std::string& payload_json, const std::vector<int>& ids) {
  return delivery_head(event, ids) + payload_json + "}";
}

std::string quote_payload(const std::string& payload_json) { return quoted(payload_json); }

// The page joins three string literals before the call: the head up to `"payload":`, the quoted
// payload, and the closing brace.
std::string delivery_script(const std::string& event, const std::string& quoted_payload, const std::vector<int>& ids) {
  return "window.__ORLIM_SHELL_IPC__.deliver(" + quoted(delivery_head(event, ids)) + "+" + quoted_payload + "+\"}\");";
}

}  // namespace orlim::fw
