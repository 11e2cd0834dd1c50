/*
 * Decodes minisign key and signature files and checks Ed25519 signatures. Both readers undo two
 * layers of base64: the outer text gives a small text file, and certain lines of that file give
 * binary fields at fixed offsets. verify_signature then compares key ids, checks the file's
 * signature and last the global one. Each path makes sure libsodium has started before it decodes
 * or verifies.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace cv::update {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// sodium_init gives 0 on the first start and 1 when the library already runs, so only a negative
// result is a failure. The static makes the call once, even when threads arrive together, and
// keeps its outcome for the rest of the process.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Standard alphabet with padding; line breaks and blanks around the outer
// text are tolerated, as files copied into settings often carry them.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // An upper bound, since 4 characters hold 3 bytes: 10 characters get 10 / 4 * 3 + 3 = 9 bytes of
  // room and can decode to 7 at most.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // With an end pointer given, libsodium stops at the first character it can't use and still
  // reports success. Comparing end with the end of the text is what refuses trailing rubbish.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

// Blank lines inside the text are kept, so a line's index stays its position in the file. A final
// newline adds no empty line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool verify_ed25519(const std::uint8_t* signature, Bytes message, const PublicKey& key) {
  return crypto_sign_verify_detached(signature, message.data(), message.size(),
                                     key.key.data()) == 0;
}

}  // namespace

Result<PublicKey> read_public_key(std::string_view base64_file) {
  if (!sodium_ready()) return fail("the signature library could not start");
  auto file = decode_base64(base64_file);
  if (!file) return fail("the update public key is not valid base64");
  auto lines = split_lines(std::string_view(reinterpret_cast<const char*>(file->data()),
                                            file->size()));
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted))
    return fail("the update public key is not a minisign public-key file");
  auto line = decode_base64(lines[1]);
  // The size is tested first, so the two letters and the copies from offsets 2 and 10 stay inside
  // the 42 bytes.
  if (!line || line->size() != 2 + 8 + 32 || (*line)[0] != 'E' || (*line)[1] != 'd')
    return fail("the update public key is not a minisign Ed25519 key");
  PublicKey key;
  std::copy_n(line->begin() + 2, 8, key.key_id.begin());
  std::copy_n(line->begin() + 10, 32, key.key.begin());
  return key;
}

Result<Signature> read_signature(std::string_view base64_signature_file) {
  if (!sodium_ready()) return fail("the signature library could not start");
  auto file = decode_base64(base64_signature_file);
  if (!file) return fail("the signature is not valid base64");
  auto lines = split_lines(std::string_view(reinterpret_cast<const char*>(file->data()),
                                            file->size()));
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return fail("the signature is not a minisign signature file");
  auto signature = decode_base64(lines[1]);
  auto global = decode_base64(lines[3]);
  if (!signature || signature->size() != 2 + 8 + 64 || !global ||
      global->size() != crypto_sign_BYTES)
    return fail("the signature is not a minisign signature file");

  Signature read;
  // Only the case of the second letter differs, and it decides what the file's signature was made
  // over.
  if ((*signature)[0] == 'E' && (*signature)[1] == 'd') read.prehashed = false;
  else if ((*signature)[0] == 'E' && (*signature)[1] == 'D') read.prehashed = true;
  else return fail("the signature uses an unknown algorithm");
  std::copy_n(signature->begin() + 2, 8, read.key_id.begin());
  std::copy_n(signature->begin() + 10, 64, read.file_signature.begin());
  // The prefix is dropped because the global signature covers only the text after it; keeping it
  // would make each check of the comment fail.
  read.trusted_comment = std::string_view(lines[2]).substr(kTrusted.size());
  std::copy_n(global->begin(), 64, read.global_signature.begin());
  return read;
}

Result<> verify_signature(Bytes data, const Signature& signature, const PublicKey& key) {
  if (!sodium_ready()) return fail("the signature library could not start");
  // Comparing ids gives a clearer message than a failed signature would. A matching id proves
  // nothing by itself, so the checks below still have to hold.
  if (signature.key_id != key.key_id) return fail("the signature was made with another key");

  if (signature.prehashed) {
    // The digest length is an input to BLAKE2b, so a shorter buffer would give a different digest,
    // not a prefix of this one. The null key of length 0 asks for the unkeyed hash.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    if (!verify_ed25519(signature.file_signature.data(), digest, key))
      return fail("the signature does not match the file");
  } else if (!verify_ed25519(signature.file_signature.data(), data, key)) {
    return fail("the signature does not match the file");
  }

  // The trusted comment is signed together with the file's signature.
  std::vector<std::uint8_t> signed_comment(signature.file_signature.begin(),
                                           signature.file_signature.end());
  // The order is part of what was signed: the 64 signature bytes, then the comment. A comment of
  // 20 bytes makes a message of 84.
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (!verify_ed25519(signature.global_signature.data(), signed_comment, key))
    return fail("the signature's trusted comment does not verify");
  return {};
}

Result<> verify_signature(Bytes data, std::string_view base64_signature_file,
                          const PublicKey& key) {
  auto signature = read_signature(base64_signature_file);
  if (!signature) return std::unexpected(signature.error());
  return verify_signature(data, *signature, key);
}

}  // namespace cv::update
