#pragma once
// Checking release signatures in the minisign format with libsodium: the
// public key and the signature arrive as base64 of their text files. Pure;
// any thread, no locks.
#include <array>
#include <cstdint>
#include <string_view>

#include "main/digest.hpp"
#include "main/result.hpp"

namespace cv::update {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Reads base64 of a public-key file: a comment line, then the key line
// (base64 of "Ed", the 8-byte key id and the 32-byte Ed25519 key).
Result<PublicKey> read_public_key(std::string_view base64_file);

// Verifies base64 of a signature file over data: "Ed" signs the data itself,
// "ED" its BLAKE2b-512 digest; the key id must match and the global signature
// over the signature and the trusted comment must hold.
Result<> verify_signature(Bytes data, std::string_view base64_signature_file,
                          const PublicKey& key);

}  // namespace cv::update
