#include "fakes/player_keys.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace cv::test {
namespace {

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(length));
}

// Base64 written apart from the product code, by EVP_EncodeBlock.
std::string base64(const unsigned char* bytes, int length) {
  std::string out(static_cast<std::size_t>(4 * ((length + 2) / 3)), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, length);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string unbase64(const std::string& text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return {};
  std::size_t size = static_cast<std::size_t>(n);
  if (text.ends_with("==")) size -= 2;
  else if (text.ends_with("=")) size -= 1;
  out.resize(size);
  return out;
}

PlayerKeys make_keys() {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
  if (!key) throw std::runtime_error("player key: RSA key generation failed");
  PlayerKeys keys;
  {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    keys.private_pem = crlf(bio_text(bio.get()));
  }
  {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PUBKEY(bio.get(), key.get());
    keys.public_pem = crlf(bio_text(bio.get()));
  }
  unsigned char* der = nullptr;
  int length = i2d_PUBKEY(key.get(), &der);
  keys.public_body = base64(der, length);
  OPENSSL_free(der);
  return keys;
}

}  // namespace

const PlayerKeys& player_keys() {
  static const PlayerKeys keys = make_keys();
  return keys;
}

std::string certificates_reply() {
  const auto& keys = player_keys();
  return nlohmann::json{{"keyPair", {{"privateKey", keys.private_pem}, {"publicKey", keys.public_pem}}},
                        {"publicKeySignature", "b2xkIHNpZ25hdHVyZQ=="},
                        {"publicKeySignatureV2", kKeySignature},
                        {"expiresAt", kKeyExpiresAt},
                        {"refreshedAfter", "2098-12-31T00:00:00.000000Z"}}
      .dump();
}

void serve_certificates(FakeServer& server, std::function<std::string()> token,
                        SetAnswer answered_instead) {
  server.on("POST", "/player/certificates",
            [token = std::move(token), answered_instead = std::move(answered_instead)](
                const httplib::Request& r, httplib::Response& res) {
              if (answered_instead && answered_instead(res)) return;
              if (r.get_header_value("Authorization") != "Bearer " + token() || !r.body.empty()) {
                res.status = 401;
                return;
              }
              res.set_content(certificates_reply(), "application/json");
            });
}

bool signature_verifies(const std::string& public_body, const std::string& text,
                        const std::string& signature_base64) {
  std::string der = unbase64(public_body);
  std::string signature = unbase64(signature_base64);
  const auto* at = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      d2i_PUBKEY(nullptr, &at, static_cast<long>(der.size())), EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                   EVP_MD_CTX_free);
  EVP_PKEY_CTX* settings = nullptr;
  if (EVP_DigestVerifyInit(context.get(), &settings, EVP_sha256(), nullptr, key.get()) != 1)
    return false;
  EVP_PKEY_CTX_set_rsa_padding(settings, RSA_PKCS1_PADDING);
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(text.data()),
                          text.size()) == 1;
}

}  // namespace cv::test
