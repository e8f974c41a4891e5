// Test-only: a fresh Ed25519 key pair that signs fixture packages.
#pragma once

#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "testing/files.hpp"

namespace orlim::testing {

// The constructor makes the key pair and the destructor frees it; copying is deleted because two
// owners would free key_ twice. public_pem() gives the half that install settings take, and sign()
// gives the text that travels with a package, so a second signer yields signatures that the first
// one's key refuses.
class TestSigner {
 public:
  TestSigner() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
    if (!key_) throw std::runtime_error("ed25519 key generation failed");
  }
  ~TestSigner() { EVP_PKEY_free(key_); }
  TestSigner(const TestSigner&) = delete;
  TestSigner& operator=(const TestSigner&) = delete;

  std::string public_pem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key_);
    BUF_MEM* mem = nullptr;
    BIO_get_mem_ptr(bio, &mem);
    // The BIO owns the buffer behind mem, so the text is copied out before BIO_free.
    std::string pem(mem->data, mem->length);
    BIO_free(bio);
    return pem;
  }

  // Base64 of the detached signature over `bytes`.
  std::string sign(std::string_view bytes) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char sig[64];
    size_t len = sizeof sig;
    // Ed25519 hashes internally, hence the null digest, and signs in one call instead of through
    // updates.
    if (EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_) != 1 ||
        EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1)
      throw std::runtime_error("ed25519 signing failed");
    EVP_MD_CTX_free(ctx);
    return base64(std::string_view(reinterpret_cast<const char*>(sig), len));
  }

  static std::string base64(std::string_view bytes) {
    // One extra character for the NUL that EVP_EncodeBlock writes: 4 bytes need 4 * 2 + 1 = 9, cut
    // to 8 below.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
  }

 private:
  EVP_PKEY* key_;
};

}  // namespace orlim::testing
