#include "framework/ipc_protocol.hpp"

#include <sys/random.h>

#include <cstdio>
#include <cstdlib>

#include <glib.h>

#include "framework/ipc_script.hpp"

namespace orlim::fw {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::string new_ipc_key() {
  unsigned char raw[16];
  size_t got = 0;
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
    key += hex[b >> 4];
    key += hex[b & 15];
  }
  return key;
}

std::string ipc_script(const std::string& key) {
  std::string text(kIpcScriptTemplate);
  replace_all(text, "@ORLIM_IPC_KEY@", key);
  replace_all(text, "@ORLIM_IPC_HANDLER@", kIpcHandlerName);
  return text;
}

std::optional<IpcMessage> parse_ipc_message(std::string_view text, const std::string& key) {
  json m = json::parse(text, nullptr, false);
  if (!m.is_object()) return std::nullopt;
  auto k = m.find("k");
  if (k == m.end() || !k->is_string() || !same_key(k->get_ref<const std::string&>(), key)) return std::nullopt;
  auto o = m.find("o");
  if (o == m.end() || !o->is_string()) return std::nullopt;
  auto c = m.find("c");
  if (c == m.end() || !c->is_string()) return std::nullopt;
  IpcMessage out;
  out.origin = o->get<std::string>();
  out.command = c->get<std::string>();
  if (auto b = m.find("b"); b != m.end()) {
    if (!b->is_string()) return std::nullopt;
    out.payload.is_bytes = true;
    out.payload.value = nullptr;
    const auto& text64 = b->get_ref<const std::string&>();
    gsize len = 0;
    guchar* bytes = g_base64_decode(text64.c_str(), &len);
    out.payload.bytes.assign(bytes, bytes + len);
    g_free(bytes);
  } else if (auto p = m.find("p"); p != m.end()) {
    out.payload.value = std::move(*p);
  } else {
    return std::nullopt;
  }
  return out;
}

std::string encode_reply(const Result<json>& reply) {
  if (reply.ok()) {
    try {
      return json{{"v", *reply}}.dump();
    } catch (const json::exception& e) {
      return json{{"e", e.what()}}.dump(-1, ' ', false, json::error_handler_t::replace);
    }
  }
  return json{{"e", reply.error()}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string encode_delivery(const std::string& event, const std::string& payload_json, const std::vector<int>& ids) {
  return "{\"event\":" + json(event).dump(-1, ' ', false, json::error_handler_t::replace) + ",\"ids\":" + json(ids).dump() +
         ",\"payload\":" + payload_json + "}";
}

}  // namespace orlim::fw
