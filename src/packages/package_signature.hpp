// Authenticity of update and installer packages: an Ed25519 detached signature over the
// package's bytes, checked against the key the build carries.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace orlim {

inline constexpr const char* kSignatureMissingText = "package signature missing";
inline constexpr const char* kSignatureInvalidText = "package signature invalid";
inline constexpr const char* kNoTrustedKeyText = "no trusted package key in this build";

// The PEM of the build setting; empty when the build has no key.
std::string_view build_package_public_key();

// `signature` is the base64 text the page sent; absent or blank counts as missing.
// `public_key_pem` must hold an Ed25519 public key, else no package is trusted.
Result<void> verify_package_signature(std::span<const uint8_t> package, const std::optional<std::string>& signature,
                                      std::string_view public_key_pem);

// A read-only view of a whole file through one descriptor, so the bytes checked are the
// bytes read, whatever happens to the file's name afterwards.
class MappedFile {
 public:
  // Maps `size` bytes of `fd` (size > 0); the text of a failure is the system's.
  static Result<MappedFile> map(int fd, uint64_t size);
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::span<const uint8_t> bytes() const { return {data_, size_}; }

 private:
  MappedFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace orlim
