#pragma once
// Checking release signatures in the minisign format with libsodium: the
// public key and the signature arrive as base64 of their text files. Pure;
// any thread, no locks.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/digest.hpp"
#include "base/result.hpp"

namespace cv::update {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Reads base64 of a public-key file: a comment line, then the key line
// (base64 of "Ed", the 8-byte key id and the 32-byte Ed25519 key).
Result<PublicKey> read_public_key(std::string_view base64_file);

// A signature file, read: what verifying needs, nothing checked against a key yet.
struct Signature {
  bool prehashed = false;  // "ED": over the BLAKE2b-512 digest; "Ed": over the data
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> file_signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Reads base64 of a signature file; failures describe what is malformed.
Result<Signature> read_signature(std::string_view base64_signature_file);

// Verifies a signature over data: the key id must match, the file's signature
// must hold, and so must the global signature over it and the trusted comment.
Result<> verify_signature(Bytes data, const Signature& signature, const PublicKey& key);

// read_signature, then verify_signature.
Result<> verify_signature(Bytes data, std::string_view base64_signature_file,
                          const PublicKey& key);

}  // namespace cv::update
