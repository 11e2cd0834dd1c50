#pragma once
// A minisign key pair made at test time, and real minisign files signed with
// it in both forms ("Ed": the file itself; "ED": its BLAKE2b-512 digest).
#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/digest.hpp"

namespace cv::test {

enum class SignForm { Plain, Prehashed };

class TestSigner {
 public:
  TestSigner() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(public_.data(), secret_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }

  // Base64 of the public-key file, as the build setting holds it.
  std::string public_key() const {
    std::string line = "Ed" + bytes(key_id_) + bytes(public_);
    return encode_base64(as_bytes("untrusted comment: minisign public key test\n" +
                                  encode_base64(as_bytes(line)) + "\n"));
  }

  // Base64 of the signature file over data, as the manifest holds it.
  std::string sign(std::string_view data, SignForm form = SignForm::Prehashed,
                   std::string_view trusted = "timestamp:1700000000\tfile:installer") const {
    std::string message(data);
    if (form == SignForm::Prehashed) {
      std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
      crypto_generichash(digest.data(), digest.size(),
                         reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), nullptr, 0);
      message = bytes(digest);
    }
    auto signature = detached(message);
    std::string line = (form == SignForm::Prehashed ? "ED" : "Ed") + bytes(key_id_) + signature;
    auto global = detached(signature + std::string(trusted));
    return encode_base64(as_bytes("untrusted comment: signature from minisign secret key\n" +
                                  encode_base64(as_bytes(line)) + "\ntrusted comment: " +
                                  std::string(trusted) + "\n" + encode_base64(as_bytes(global)) +
                                  "\n"));
  }

  // The raw parts, for files that break one rule at a time.
  std::string key_id() const { return bytes(key_id_); }
  std::string detached(std::string_view message) const {
    std::array<std::uint8_t, crypto_sign_BYTES> out{};
    crypto_sign_detached(out.data(), nullptr, reinterpret_cast<const std::uint8_t*>(message.data()),
                         message.size(), secret_.data());
    return bytes(out);
  }

 private:
  template <std::size_t N>
  static std::string bytes(const std::array<std::uint8_t, N>& a) {
    return std::string(reinterpret_cast<const char*>(a.data()), N);
  }

  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_{};
  std::array<std::uint8_t, 8> key_id_{};
};

}  // namespace cv::test
