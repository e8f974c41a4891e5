/*
 * Tests the signature check and the file mapping. One table runs verify_package_signature through
 * its outcomes with keys made in the process, a second test does the same with files written by
 * the openssl tool, and the last reads a mapping whose file has lost its name. The error texts are
 * spelled out here instead of taken from the header's constants, so a changed text fails the
 * tests.
 */
#include "packages/package_signature.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "testing/test_signer.hpp"

namespace orlim {
namespace {

// The span only points into `s`, so the string must outlive it.
std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(VerifyPackageSignature, Cases) {
  testing::TestSigner signer, other;
  const std::string package = "#!/bin/sh\necho installer\n";
  std::string tampered = package;
  // Index 3 is the 'b' of "/bin"; flipping its lowest bit gives 'c', so the length stays the same
  // and only the content differs.
  tampered[3] ^= 1;
  const std::string good = signer.sign(package);
  std::string flipped_sig = good;
  // Swaps in a different symbol that is still base64. The text decodes to 64 bytes as before, so
  // the refusal comes from the signature check and not from the decoder or the length test.
  flipped_sig[5] = flipped_sig[5] == 'A' ? 'B' : 'A';

  struct Row {
    const char* name;
    std::string package;
    std::optional<std::string> signature;
    std::string key;
    std::string error;  // empty: verifies
  };
  // The short signature's 20 symbols decode cleanly to 15 bytes, so that row reaches the length
  // test. The row with neither key nor signature pins the order: the missing key is reported
  // first.
  const Row rows[] = {
      {"good signature", package, good, signer.public_pem(), ""},
      {"white space around the signature", package, "\n" + good + " \n", signer.public_pem(), ""},
      {"one flipped byte in the package", tampered, good, signer.public_pem(), "package signature invalid"},
      {"one changed symbol in the signature", package, flipped_sig, signer.public_pem(),
       "package signature invalid"},
      {"signed with another key", package, other.sign(package), signer.public_pem(), "package signature invalid"},
      {"signature not base64", package, "%%%", signer.public_pem(), "package signature invalid"},
      {"signature too short", package, good.substr(0, 20), signer.public_pem(), "package signature invalid"},
      {"signature absent", package, std::nullopt, signer.public_pem(), "package signature missing"},
      {"signature blank", package, "  ", signer.public_pem(), "package signature missing"},
      {"build without key", package, good, "", "no trusted package key in this build"},
      {"build without key, no signature", package, std::nullopt, "", "no trusted package key in this build"},
      {"key that is not PEM", package, good, "garbage", "no trusted package key in this build"},
  };
  for (const auto& row : rows) {
    auto got = verify_package_signature(bytes_of(row.package), row.signature, row.key);
    if (row.error.empty()) {
      EXPECT_TRUE(got.ok()) << row.name << ": " << got.error();
    } else {
      // Stops here on an unexpected success, since the next line reads the error.
      ASSERT_FALSE(got.ok()) << row.name;
      EXPECT_EQ(got.error(), row.error) << row.name;
    }
  }
}

// Keys and signatures made by the command-line tool verify too, and a key of another
// algorithm is not trusted.
TEST(VerifyPackageSignature, KeysFromTheOpensslTool) {
  ::orlim::testing::ScratchDir scratch("orlim-sig");
  const std::string dir = scratch.path();
  // The && chain makes any failing step fail the whole script. -rawin gives the tool the message
  // itself, because Ed25519 does not sign a digest made beforehand.
  const std::string script = "cd " + dir +
                             " && openssl genpkey -algorithm ed25519 -out k.pem 2>/dev/null"
                             " && openssl pkey -in k.pem -pubout -out pub.pem"
                             " && printf 'package bytes' > pkg"
                             " && openssl pkeyutl -sign -inkey k.pem -rawin -in pkg -out pkg.sig"
                             " && openssl genpkey -algorithm rsa -pkeyopt rsa_keygen_bits:1024 -out r.pem 2>/dev/null"
                             " && openssl pkey -in r.pem -pubout -out rpub.pem";
  ASSERT_EQ(std::system(script.c_str()), 0);
  auto slurp = [&](const char* name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  const std::string pkg = slurp("pkg");
  // The tool writes the signature as raw bytes, while the function under test takes base64 text.
  const std::string sig = testing::TestSigner::base64(slurp("pkg.sig"));
  EXPECT_TRUE(verify_package_signature(bytes_of(pkg), sig, slurp("pub.pem")).ok());
  // The RSA key is valid PEM, so this reaches the algorithm test, unlike the "garbage" row above.
  auto rsa = verify_package_signature(bytes_of(pkg), sig, slurp("rpub.pem"));
  ASSERT_FALSE(rsa.ok());
  EXPECT_EQ(rsa.error(), "no trusted package key in this build");
}

TEST(MappedFile, ReadsThroughTheDescriptorAfterTheNameIsGone) {
  char path[] = "/tmp/orlim-map-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "abcdef", 6), 6);
  ::unlink(path);
  // The mapping keeps the file's content alive by itself: by the time the bytes are read, both the
  // name and the descriptor are gone.
  auto m = MappedFile::map(fd, 6);
  ::close(fd);
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(std::string(m->bytes().begin(), m->bytes().end()), "abcdef");
}

}  // namespace
}  // namespace orlim
