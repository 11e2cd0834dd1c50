/*
 * Signs a text with an RSA key that arrives as PEM. The key passes through pem_body, base64
 * decoding and PKCS#8 parsing before OpenSSL can use it, and a failure in any of these gives the
 * same "couldn't be read" sentence. Signing then takes two calls on one context, the first for the
 * length and the second for the bytes.
 */
#include "online/player_key.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

#include "base/digest.hpp"
#include "base/unicode.hpp"

namespace cv::online {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

constexpr std::string_view kUnreadable = "Mojang's player key couldn't be read.";
constexpr std::string_view kNotSigned = "Couldn't sign with the player key.";

std::unique_ptr<EVP_PKEY, KeyFree> rsa_key_from_pkcs8(const std::string& der) {
  // d2i moves the pointer it is given past the bytes it read, so it gets this local one.
  const auto* at = reinterpret_cast<const unsigned char*>(der.data());
  PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &at, static_cast<long>(der.size()));
  if (info == nullptr) return nullptr;
  std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_PKCS82PKEY(info));
  // The key doesn't depend on info, which is freed here whether or not the conversion worked.
  PKCS8_PRIV_KEY_INFO_free(info);
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return nullptr;
  return key;
}

}  // namespace

std::string pem_body(std::string_view pem) {
  std::string out;
  // "A\nB" gives "A" from 0 and "B" from 2; start then becomes 4, past the size of 3, and the loop
  // ends. A last line without a newline is therefore kept.
  for (std::size_t start = 0; start <= pem.size();) {
    auto end = pem.find('\n', start);
    if (end == std::string_view::npos) end = pem.size();
    auto line = trim_white_space(pem.substr(start, end - start));
    if (!line.starts_with("-----")) out += line;
    start = end + 1;
  }
  return out;
}

Result<std::string> sign_with_player_key(std::string_view private_key_pem, std::string_view text) {
  // OpenSSL's error queue is per thread; what a failure leaves there must not
  // reach the next user of this pool thread.
  struct ClearErrors {
    // Declared before the key and context, so it runs after both are freed.
    ~ClearErrors() { ERR_clear_error(); }
  } clear;
  auto der = decode_base64(pem_body(private_key_pem));
  if (!der) return fail(std::string(kUnreadable));
  auto key = rsa_key_from_pkcs8(*der);
  if (!key) return fail(std::string(kUnreadable));

  std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  // The first EVP_DigestSign has no buffer and only reports the room needed, 256 bytes for a
  // 2048-bit key.
  std::size_t length = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  // RSA keys sign with PKCS#1 v1.5 padding unless told otherwise.
  if (!context ||
      EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &length, data, text.size()) != 1)
    return fail(std::string(kNotSigned));
  std::string signature(length, '\0');
  if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     data, text.size()) != 1)
    return fail(std::string(kNotSigned));
  // The second call sets length to the bytes it wrote, which may be fewer than the room reported.
  signature.resize(length);
  return signature;
}

}  // namespace cv::online
