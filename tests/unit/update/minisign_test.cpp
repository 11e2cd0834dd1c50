/*
 * Tests reading of public keys and verification of signatures against files made by TestSigner.
 * Well-formed files come from its sign method, while broken ones are put together from raw parts,
 * so that one part is wrong and the rest still holds. A refusal is checked by its sentence, which
 * shows that the intended rule caught it and not an earlier one. The release key from the source
 * tree must be readable as well.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "signer.hpp"
#include "update/minisign.hpp"

namespace {

using cv::test::SignForm;
using cv::test::TestSigner;
using cv::update::read_public_key;
using cv::update::verify_signature;

std::string b64(std::string_view s) { return cv::encode_base64(cv::as_bytes(s)); }

// A signature file assembled from its parts, so one part at a time can be wrong.
std::string signature_file(std::string_view algorithm, std::string_view key_id,
                           std::string_view signature, std::string_view trusted,
                           std::string_view global) {
  // The inner line encodes 2 bytes of algorithm, 8 of key id and 64 of signature, 74 in all. The
  // whole text is then encoded a second time, which is the form verify_signature takes.
  return b64("untrusted comment: x\n" + b64(std::string(algorithm) + std::string(key_id) +
                                            std::string(signature)) +
             "\ntrusted comment: " + std::string(trusted) + "\n" + b64(global) + "\n");
}

TEST(Minisign, AcceptsBothFormsFromTheMatchingKey) {
  TestSigner signer;
  auto key = read_public_key(signer.public_key());
  ASSERT_TRUE(key) << key.error().message;
  // Empty data, a short script and 100000 bytes, each signed directly and through its digest.
  for (std::string data : {std::string(), std::string("#!/bin/sh\necho hi\n"),
                           std::string(100000, '\x7f')}) {
    for (auto form : {SignForm::Plain, SignForm::Prehashed}) {
      auto verified = verify_signature(cv::as_bytes(data), signer.sign(data, form), *key);
      EXPECT_TRUE(verified) << data.size() << " bytes: " << verified.error().message;
    }
  }
}

TEST(Minisign, RefusesEveryBrokenPart) {
  TestSigner signer, other;
  auto key = read_public_key(signer.public_key());
  ASSERT_TRUE(key);
  const std::string data = "installer bytes";
  // The "ED" form signs the 64-byte digest and not the data, so the raw signatures below have to
  // be made over this digest.
  std::string digest(64, '\0');
  crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), 64,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  auto sig = signer.detached(digest);
  // The second signature covers the first one followed by the trusted comment, here "t". Changing
  // the comment to "T" therefore breaks this signature and leaves the one over the file intact.
  auto good_global = signer.detached(sig + "t");

  struct Case {
    const char* what;
    std::string signature;
    std::string expected;
  };
  std::string changed = data;
  // Flips one bit: the "t" in "installer" becomes "u", and the length stays the same.
  changed[3] ^= 1;
  // With our key id on a stranger's signature the id check passes, so the signature itself has to
  // refuse it. The short line loses one byte of the signature, leaving 73 bytes where 74 are
  // needed.
  std::vector<Case> cases = {
      {"a changed byte", signer.sign(changed), "the signature does not match the file"},
      {"a changed byte, plain form", signer.sign(changed, SignForm::Plain),
       "the signature does not match the file"},
      {"another key", other.sign(data), "the signature was made with another key"},
      {"another key under our key id",
       signature_file("ED", signer.key_id(), other.detached(digest), "t",
                      other.detached(other.detached(digest) + "t")),
       "the signature does not match the file"},
      {"a changed trusted comment", signature_file("ED", signer.key_id(), sig, "T", good_global),
       "the signature's trusted comment does not verify"},
      {"an unknown algorithm", signature_file("Ex", signer.key_id(), sig, "t", good_global),
       "the signature uses an unknown algorithm"},
      {"a short signature line", signature_file("ED", signer.key_id(), sig.substr(1), "t", good_global),
       "the signature is not a minisign signature file"},
      {"no global signature", b64("untrusted comment: x\n" + b64("ED" + signer.key_id() + sig) +
                                  "\ntrusted comment: t\n"),
       "the signature is not a minisign signature file"},
      {"not base64", "%%%%", "the signature is not valid base64"},
      {"empty", "", "the signature is not a minisign signature file"},
  };
  for (const auto& c : cases) {
    auto verified = verify_signature(cv::as_bytes(data), c.signature, *key);
    ASSERT_FALSE(verified) << c.what;
    EXPECT_EQ(verified.error().message, c.expected) << c.what;
  }
}

TEST(Minisign, ReadsTheReleaseKeyAndRefusesBrokenKeys) {
  // The file already holds the encoded text that read_public_key takes, so it is passed on
  // unchanged.
  std::ifstream in(CV_SOURCE_DIR "/resources/update-key.pub.b64");
  std::stringstream release;
  release << in.rdbuf();
  EXPECT_TRUE(read_public_key(release.str())) << "the shipped release key";

  TestSigner signer;
  // A key of the right length, so that the wrong algorithm case fails for its two letters and not
  // for its size.
  std::string key_bytes(32, 'k');
  struct Case {
    std::string key;
    std::string expected;
  };
  // The third key has its key line but no comment line before it. The last is one byte short, 31
  // in place of 32.
  std::vector<Case> cases = {
      {"not base64!", "the update public key is not valid base64"},
      {b64("untrusted comment: only a comment\n"),
       "the update public key is not a minisign public-key file"},
      {b64(b64("Ed" + signer.key_id() + key_bytes) + "\n"),
       "the update public key is not a minisign public-key file"},
      {b64("untrusted comment: c\n" + b64("Ex" + signer.key_id() + key_bytes) + "\n"),
       "the update public key is not a minisign Ed25519 key"},
      {b64("untrusted comment: c\n" + b64("Ed" + signer.key_id() + key_bytes.substr(1)) + "\n"),
       "the update public key is not a minisign Ed25519 key"},
  };
  for (const auto& c : cases) {
    auto key = read_public_key(c.key);
    ASSERT_FALSE(key) << c.key;
    EXPECT_EQ(key.error().message, c.expected);
  }
}

}  // namespace
