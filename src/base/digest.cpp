/*
 * Turns bytes into hex digests and base64 text and back, with OpenSSL's EVP doing the hashing.
 * Data in memory is hashed in one call, while hash_file feeds a Sha1 object piece by piece; both
 * end in hex_of, so their digests are written alike. A Sha1 object takes its updates first and one
 * finish last.
 */
#include "base/digest.hpp"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/regular_file.hpp"

namespace cv::inline base {
namespace {

constexpr char kHex[] = "0123456789abcdef";

std::string hex_of(const std::uint8_t* bytes, std::size_t count) {
  std::string out;
  out.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    // The high half goes first, so 0x0A is written "0a".
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 15]);
  }
  return out;
}

// One-shot digest through EVP; the buffers are always in memory.
std::string evp_hex(const EVP_MD* md, Bytes data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // EVP_Digest sets length to the digest's real size, 20 for SHA-1 and 32 for SHA-256, so the
  // unused tail of out is not encoded.
  EVP_Digest(data.data(), data.size(), out, &length, md, nullptr);
  return hex_of(out, length);
}

}  // namespace

std::string digest_hex(const std::array<std::uint8_t, 20>& digest) {
  return hex_of(digest.data(), digest.size());
}

std::string sha1_hex(Bytes data) { return evp_hex(EVP_sha1(), data); }

std::string sha256_hex(Bytes data) { return evp_hex(EVP_sha256(), data); }

std::string encode_base64(Bytes data) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    std::uint32_t group = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(kAlphabet[(group >> 6) & 63]);
    out.push_back(kAlphabet[group & 63]);
  }
  std::size_t rest = data.size() - i;
  if (rest > 0) {
    // The absent bytes count as zero bits and "=" fills their places: the single byte 0x4D gives
    // the values 19 and 16, thus "TQ==".
    std::uint32_t group = data[i] << 16;
    if (rest == 2) group |= data[i + 1] << 8;
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::optional<std::string> decode_base64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z')
      value = c - 'A';
    else if (c >= 'a' && c <= 'z')
      value = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      value = c - '0' + 52;
    else if (c == '+')
      value = 62;
    else if (c == '/')
      value = 63;
    else if (c == '=')
      break;
    else if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
      continue;
    else
      return std::nullopt;
    // The mask keeps 24 bits, more than the 12 that can be unread at this point.
    bits = (bits << 6 | static_cast<std::uint32_t>(value)) & 0xFFFFFF;
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>(bits >> count & 0xFF));
    }
  }
  return out;
}

// The object owns this context until its destructor; copying is deleted because two owners would
// free it twice.
Sha1::Sha1() : ctx_(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha1(), nullptr);
}

Sha1::~Sha1() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Sha1::update(Bytes data) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data.data(), data.size());
}

// Finalises the context, so neither update nor finish may follow.
std::array<std::uint8_t, 20> Sha1::finish() {
  std::array<std::uint8_t, 20> out{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out.data(), &length);
  return out;
}

std::optional<FileSha1> hash_file(const std::filesystem::path& path) {
  auto file = open_regular_file(path);
  if (!file) return std::nullopt;
  Sha1 sha1;
  std::uint64_t size = 0;
  std::vector<std::uint8_t> piece(1 << 20);
  for (;;) {
    ssize_t n = ::read(file->fd(), piece.data(), piece.size());
    // A signal interrupted the read before it delivered anything, so it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    // A read may fill only part of the buffer; just its n bytes are hashed, as the rest is left
    // from earlier.
    sha1.update({piece.data(), static_cast<std::size_t>(n)});
    // Summed from the reads, so the size matches the hashed bytes even if the file changes
    // meanwhile.
    size += static_cast<std::uint64_t>(n);
  }
  return FileSha1{digest_hex(sha1.finish()), size};
}

std::optional<std::string> file_sha1(const std::filesystem::path& path) {
  auto hashed = hash_file(path);
  if (!hashed) return std::nullopt;
  return std::move(hashed->sha1);
}

}  // namespace cv::base
