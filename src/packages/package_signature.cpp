/*
 * Checks a package's bytes against a base64 Ed25519 signature, and maps a file read-only through a
 * descriptor. verify_package_signature settles the key first, then whether a signature was sent,
 * then its length, and only then runs the check, so the first failing stage picks the error text.
 * A MappedFile owns one mapping, which a move hands over and the destructor releases.
 */
#include "packages/package_signature.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/mman.h>

#include <cerrno>
#include <memory>

#include "base/os_error.hpp"
#include "base/text.hpp"
#include "build_config.hpp"
#include "packages/base64_chunk.hpp"

namespace orlim {

namespace {

constexpr size_t kEd25519SignatureSize = 64;

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};

std::unique_ptr<EVP_PKEY, PkeyFree> load_ed25519_key(std::string_view pem) {
  if (pem.empty()) return nullptr;
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  std::unique_ptr<EVP_PKEY, PkeyFree> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  // The PEM reader accepts other algorithms too, so a well-formed RSA key gets this far and is
  // turned down by its id.
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
  return key;
}

}  // namespace

std::string_view build_package_public_key() { return build::kPackagePublicKeyPem; }

Result<void> verify_package_signature(std::span<const uint8_t> package, const std::optional<std::string>& signature,
                                      std::string_view public_key_pem) {
  auto key = load_ed25519_key(public_key_pem);
  if (!key) return err(kNoTrustedKeyText);
  // Trimming only decides whether the text is blank; the decoder gets it untrimmed.
  if (!signature || trim_ws(*signature).empty()) return err(kSignatureMissingText);

  auto sig = decode_base64_chunk(*signature);
  if (!sig || sig->size() != kEd25519SignatureSize) return err(kSignatureInvalidText);

  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // The digest argument stays null because Ed25519 does its own hashing.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return err(kSignatureInvalidText);
  // Only 1 is success: an error may come back negative, which a plain truth test would accept.
  if (EVP_DigestVerify(ctx.get(), sig->data(), sig->size(), package.data(), package.size()) != 1)
    return err(kSignatureInvalidText);
  return {};
}

Result<MappedFile> MappedFile::map(int fd, uint64_t size) {
  // mmap refuses a length of zero, so that case gets the same EINVAL without a call.
  if (size == 0 || size > SIZE_MAX) return err(os_error_text(EINVAL));
  void* p = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) return err(os_error_text(errno));
  return MappedFile(static_cast<const uint8_t*>(p), static_cast<size_t>(size));
}

MappedFile::MappedFile(MappedFile&& other) noexcept : data_(other.data_), size_(other.size_) {
  // Emptied so that the other object's destructor does not unmap what this one now owns.
  other.data_ = nullptr;
  other.size_ = 0;
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  // Without this test a self-move would unmap the bytes and then keep pointing at them.
  if (this != &other) {
    if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
}

}  // namespace orlim
