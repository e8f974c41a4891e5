// In-process timings of the upload and message paths, without a display: the chunk
// decoder on a 2 MiB chunk, and the message reader on a 2 MiB chunk's message and on a
// call with a 64 KiB string. Medians of repeated runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <glib.h>

#include "framework/ipc_protocol.hpp"
#include "packages/base64_chunk.hpp"

namespace {

template <class Fn>
double median_ms(int runs, Fn fn) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

std::string message(const std::string& key, const std::string& command, const std::string& data) {
  return R"({"k":")" + key + R"(","o":"https://app.example","c":")" + command + R"(","p":{"data":")" + data + "\"}}" +
         std::string(64, ' ');  // as the page-side script pads it
}

}  // namespace

int main() {
  std::mt19937 rng(1);
  std::vector<unsigned char> bytes(2 * 1024 * 1024);
  for (auto& b : bytes) b = static_cast<unsigned char>(rng());
  gchar* encoded = g_base64_encode(bytes.data(), bytes.size());
  const std::string chunk(encoded);
  g_free(encoded);

  double decode = median_ms(41, [&] {
    auto got = orlim::decode_base64_chunk(chunk);
    if (!got || got->size() != bytes.size()) std::abort();
  });
  std::printf("decode 2 MiB chunk: %.2f ms, %.2f GB/s of base64 text\n", decode, chunk.size() / decode / 1e6);

  const std::string key = orlim::fw::new_ipc_key();
  const std::string upload = message(key, "orlim_update_chunk", chunk);
  double parse_upload = median_ms(41, [&] {
    if (!orlim::fw::parse_ipc_message(upload, key)) std::abort();
  });
  std::printf("read 2 MiB chunk message (%zu bytes): %.2f ms, %.2f GB/s\n", upload.size(), parse_upload,
              upload.size() / parse_upload / 1e6);

  std::string text(64 * 1024, 'a');
  for (auto& c : text) c = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[rng() % 63];
  const std::string call = message(key, "plugin:event|emit", text);
  double parse_call = median_ms(1001, [&] {
    if (!orlim::fw::parse_ipc_message(call, key)) std::abort();
  });
  std::printf("read 64 KiB call message: %.3f ms\n", parse_call);
  return 0;
}
