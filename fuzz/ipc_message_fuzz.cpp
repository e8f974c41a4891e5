// The page's IPC message parser on any text, and every argument reader on what it
// gives.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/args.hpp"
#include "framework/ipc_protocol.hpp"

namespace {

const std::string kKey = "0123456789abcdef0123456789abcdef";

void read_all(const orlim::fw::Invocation& inv, const char* key) {
  using namespace orlim::fw;
  (void)read_text_arg(inv, key);
  (void)read_optional_text_arg(inv, key);
  (void)read_text_list_arg(inv, key);
  (void)read_u16_arg(inv, key);
  (void)read_optional_u16_arg(inv, key);
  (void)read_u32_arg(inv, key);
  (void)read_optional_u32_arg(inv, key);
  (void)read_u64_arg(inv, key);
  (void)read_optional_u64_arg(inv, key);
  (void)read_optional_size_arg(inv, key);
  (void)read_f64_arg(inv, key);
  (void)read_optional_f64_arg(inv, key);
  (void)read_optional_f32_arg(inv, key);
  (void)read_bool_arg(inv, key);
  (void)read_optional_bool_arg(inv, key);
}

void read_message(std::optional<orlim::fw::IpcMessage> message) {
  if (!message) return;
  orlim::fw::Invocation inv;
  inv.command = message->command;
  inv.payload = std::move(message->payload);
  if (!inv.payload.is_bytes && inv.payload.value.is_object()) {
    for (const auto& [key, value] : inv.payload.value.items()) {
      (void)value;
      read_all(inv, key.c_str());
      (void)orlim::fw::read_text_view_arg(inv, key.c_str());
    }
  }
  read_all(inv, "path");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  read_message(orlim::fw::parse_ipc_message(text, kKey));
  // As the engine hands a text over: kept by the message, which may leave long arguments in it.
  auto kept = std::make_shared<const std::string>(text);
  read_message(orlim::fw::parse_ipc_message(orlim::fw::IpcText{kept->c_str(), kept}, kKey));
  return 0;
}
