/*
 * Seals text with AES-256-GCM and opens it again, finding or making the 32-byte key on the way.
 * Sealing settles on one key, trying the secret store, then the key file, then a newly made key;
 * opening tries the keys from both places in turn. Keys travel as 64 lowercase hex digits in
 * either place. No key is cached between calls, so a keyring that comes back is noticed at the
 * next call.
 */
#include "auth/book_crypto.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/paths.hpp"
#include "base/state_files.hpp"
#include "platform/secret_store.hpp"
#include "platform/texts.hpp"

namespace cv::auth {
namespace {

namespace fs = std::filesystem;
using Key = std::array<unsigned char, 32>;
constexpr std::string_view kSecretName = "accounts-key";
constexpr std::size_t kNonce = 12, kTag = 16;
constexpr std::string_view kEncryptFailed = platform::texts::kEncryptRefused;

std::string to_hex(const Key& key) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : key) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// Accepts exactly what to_hex writes: 64 characters, lowercase only. "0f" gives 0 * 16 + 15 = 15,
// while "0F" makes the whole text no key.
std::optional<Key> from_hex(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  Key key{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    key[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return key;
}

using Ctx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

fs::path key_file() { return config_dir() / "accounts.key"; }

// 64 hex digits and a line end; a larger file holds no key.
constexpr std::uint64_t kLargestKeyFile = 4096;

std::optional<Key> read_key_file() {
  auto text = read_state_bytes(key_file(), kLargestKeyFile);
  if (!text) return std::nullopt;
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
  return from_hex(*text);
}

bool write_key_file(const Key& key) {
  return write_file_atomically(key_file(), to_hex(key), FileAccess::owner_only).has_value();
}

// The key for sealing: the secret store's, else the key file's. A missing
// key is made and kept (in the store when it takes it, else the file).
std::optional<Key> sealing_key() {
  auto store = platform::secret_store();
  // The result has two levels: the outer one is empty when the store does not answer, the inner
  // one when it answers but holds no such secret.
  auto kept = store.lookup(kSecretName);
  if (kept && *kept) {
    if (auto key = from_hex(**kept)) return key;
  }
  if (auto key = read_key_file()) return key;
  Key key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return std::nullopt;
  // A store that did not answer the lookup is not asked to keep the key. A key that can be kept
  // nowhere is not returned, since a book sealed with it could not be opened later.
  if (kept && store.store(kSecretName, to_hex(key))) return key;
  if (write_key_file(key)) return key;
  return std::nullopt;
}

// Every key within reach, the store's first: a book sealed with the key file
// while the keyring was away still opens once the keyring is back.
std::vector<Key> opening_keys() {
  std::vector<Key> keys;
  auto kept = platform::secret_store().lookup(kSecretName);
  if (kept && *kept)
    if (auto key = from_hex(**kept)) keys.push_back(*key);
  // The file's key is added unless it equals the store's, which spares a second decryption with
  // the same key.
  if (auto key = read_key_file(); key && (keys.empty() || keys[0] != *key)) keys.push_back(*key);
  return keys;
}

// Needs a blob of at least 28 bytes, which open_book_blob checks; a shorter one would make the
// subtraction below wrap around. GCM keeps the text's length: a 100-byte blob has its nonce at 0,
// 72 bytes of cipher text at 12 and its tag at 84.
std::optional<std::string> open_with(const Key& key, std::string_view blob) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(blob.data());
  std::size_t body = blob.size() - kNonce - kTag;
  std::string out(body, '\0');
  Ctx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0, tail = 0;
  std::array<unsigned char, kTag> tag{};
  std::copy(bytes + kNonce + body, bytes + blob.size(), tag.begin());
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytes) &&
            EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                              bytes + kNonce, static_cast<int>(body)) &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) &&
            EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len,
                                &tail) > 0;
  // The final step is what compares the tag. Before it succeeds, out may hold text from a wrong
  // key or altered bytes, so it is dropped on failure.
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace

Result<std::string> seal_book_text(std::string_view plain) {
  auto key = sealing_key();
  if (!key) return fail(std::string(kEncryptFailed));
  std::string out(kNonce + plain.size() + kTag, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  // A new random nonce for each sealing: GCM loses its protection when a nonce is used twice with
  // the same key. It is written straight to the front of the blob, where open_with reads it.
  if (RAND_bytes(bytes, kNonce) != 1) return fail(std::string(kEncryptFailed));
  Ctx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0, tail = 0;
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), bytes) &&
            EVP_EncryptUpdate(ctx.get(), bytes + kNonce, &len,
                              reinterpret_cast<const unsigned char*>(plain.data()),
                              static_cast<int>(plain.size())) &&
            EVP_EncryptFinal_ex(ctx.get(), bytes + kNonce + len, &tail) &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag,
                                bytes + kNonce + plain.size());
  if (!ok) return fail(std::string(kEncryptFailed));
  return out;
}

bool key_store_answers() { return platform::secret_store().lookup(kSecretName).has_value(); }

std::optional<std::string> open_book_blob(std::string_view blob) {
  if (blob.size() < kNonce + kTag) return std::nullopt;
  for (const Key& key : opening_keys())
    if (auto text = open_with(key, blob)) return text;
  return std::nullopt;
}

bool key_file_exists() {
  std::error_code ec;
  return fs::exists(key_file(), ec);
}

}  // namespace cv::auth
