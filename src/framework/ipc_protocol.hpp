// The wire format between the page-side script and the shell's message handler.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "framework/invocation.hpp"

namespace orlim::fw {

// Name of the per-web-view script-message handler.
inline constexpr const char* kIpcHandlerName = "orlimIpc";

// Spaces the page-side script puts after each message, so that the parser may read a
// little past the end of the text where it is.
inline constexpr size_t kIpcMessagePadding = 64;

// A fresh random 128-bit key as 32 lower-case hex digits.
std::string new_ipc_key();
// The page-side script with the key and handler name filled in.
std::string ipc_script(const std::string& key);

struct IpcMessage {
  std::string origin;  // of the document that sent it, as its copy of the script saw it
  std::string command;
  Payload payload;
};

// A page's message, or none when it is malformed or does not carry `key`.
std::optional<IpcMessage> parse_ipc_message(std::string_view text, const std::string& key);

// A message's text as the engine hands it over, a C string, and what keeps it alive.
struct IpcText {
  const char* c_string;
  std::shared_ptr<const void> owner;
};
// The same reading, except that long string members of the arguments stay in the text
// (Payload::held), which the payload then keeps alive. `large` tells whether the text was
// large, whether or not it was a message: megabytes read as values, or more text than the
// pages send in ordinary use; the memory it took is worth giving back once the call is over.
std::optional<IpcMessage> parse_ipc_message(IpcText message, const std::string& key, bool* large = nullptr);

// The reply text the page-side script settles its promise from. A value the JSON writer
// refuses (invalid UTF-8) is answered with the writer's error text instead.
std::string encode_reply(const Result<json>& reply);

// What `deliver` of the page-side script takes; `payload_json` goes in as written.
std::string encode_delivery(const std::string& event, const std::string& payload_json, const std::vector<int>& ids);

// The script that hands encode_delivery's text to one page's `deliver`, built from the
// payload text quoted once as a script string (`quote_payload`), so that an event for
// several windows escapes its payload once.
std::string quote_payload(const std::string& payload_json);
std::string delivery_script(const std::string& event, const std::string& quoted_payload, const std::vector<int>& ids);

}  // namespace orlim::fw
